#pragma once
// TAVRIN_FOR_EACH(macro, data, a, b, c) expands to macro(data, a) macro(data, b)
// macro(data, c): the one list expander behind the declarative JSON macros.
// Up to 256 items.

#define TAVRIN_PP_PARENS ()
#define TAVRIN_PP_EXPAND(...) \
  TAVRIN_PP_EXPAND4(TAVRIN_PP_EXPAND4(TAVRIN_PP_EXPAND4(TAVRIN_PP_EXPAND4(__VA_ARGS__))))
#define TAVRIN_PP_EXPAND4(...) \
  TAVRIN_PP_EXPAND3(TAVRIN_PP_EXPAND3(TAVRIN_PP_EXPAND3(TAVRIN_PP_EXPAND3(__VA_ARGS__))))
#define TAVRIN_PP_EXPAND3(...) \
  TAVRIN_PP_EXPAND2(TAVRIN_PP_EXPAND2(TAVRIN_PP_EXPAND2(TAVRIN_PP_EXPAND2(__VA_ARGS__))))
#define TAVRIN_PP_EXPAND2(...) \
  TAVRIN_PP_EXPAND1(TAVRIN_PP_EXPAND1(TAVRIN_PP_EXPAND1(TAVRIN_PP_EXPAND1(__VA_ARGS__))))
#define TAVRIN_PP_EXPAND1(...) __VA_ARGS__

#define TAVRIN_FOR_EACH(macro, data, ...) \
  __VA_OPT__(TAVRIN_PP_EXPAND(TAVRIN_PP_FOR_EACH_STEP(macro, data, __VA_ARGS__)))
#define TAVRIN_PP_FOR_EACH_STEP(macro, data, first, ...) \
  macro(data, first) __VA_OPT__(TAVRIN_PP_FOR_EACH_AGAIN TAVRIN_PP_PARENS(macro, data, __VA_ARGS__))
#define TAVRIN_PP_FOR_EACH_AGAIN() TAVRIN_PP_FOR_EACH_STEP
