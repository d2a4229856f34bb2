// A compile-time list of types: the algorithm tables are written once as a
// TypeList and turned into variants, registrations, selection indices and typed
// tests from there.
#pragma once

#include <cstddef>
#include <type_traits>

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

// The lists joined in order: concat_lists_t<TypeList<A>, TypeList<B, C>> is
// TypeList<A, B, C>.
template <class... Lists>
struct concat_lists;
template <>
struct concat_lists<> {
    using type = TypeList<>;
};
template <class... Ts>
struct concat_lists<TypeList<Ts...>> {
    using type = TypeList<Ts...>;
};
template <class... As, class... Bs, class... Rest>
struct concat_lists<TypeList<As...>, TypeList<Bs...>, Rest...> {
    using type = typename concat_lists<TypeList<As..., Bs...>, Rest...>::type;
};
template <class... Lists>
using concat_lists_t = typename concat_lists<Lists...>::type;

// Whether T is one of the list's types.
template <class T, class List>
inline constexpr bool list_contains = false;
template <class T, class... Ts>
inline constexpr bool list_contains<T, TypeList<Ts...>> = (std::is_same_v<T, Ts> || ...);

// Calls f(std::type_identity<T>{}) for each type T of the list, in order.
template <class... Ts, class F>
constexpr void for_each_type(TypeList<Ts...>, F&& f) {
    (f(std::type_identity<Ts>{}), ...);
}

}  // namespace tembric
