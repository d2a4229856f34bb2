// A compile-time list of types: the algorithm tables are written once as a
// TypeList and turned into variants, registrations, selection indices and typed
// tests from there.
#pragma once

#include <cstddef>

namespace tembric {

template <class... Ts>
struct TypeList {};

template <template <class...> class To, class List>
struct rebind_list;
template <template <class...> class To, class... Ts>
struct rebind_list<To, TypeList<Ts...>> {
    using type = To<Ts...>;
};
// rebind_list_t<std::variant, TypeList<A, B>> is std::variant<A, B>.
template <template <class...> class To, class List>
using rebind_list_t = typename rebind_list<To, List>::type;

}  // namespace tembric
