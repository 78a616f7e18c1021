# Project-wide compiler settings shared by every target.
add_library(quintara_warnings INTERFACE)
if(MSVC)
  # Sources are UTF-8; /fp:precise without /fp:contract fuses no multiply-add (VS 2022 on),
  # so money rounds as it does with -ffp-contract=off.
  target_compile_options(quintara_warnings INTERFACE /W4 $<$<BOOL:${QUINTARA_WERROR}>:/WX>
    /utf-8 /permissive- /fp:precise)
  # getenv and strerror are used as the C standard defines them, not MSVC's _s variants.
  target_compile_definitions(quintara_warnings INTERFACE _CRT_SECURE_NO_WARNINGS)
else()
  target_compile_options(quintara_warnings INTERFACE
    -Wall -Wextra -Wpedantic -Wconversion -Wsign-conversion -Wshadow
    $<$<BOOL:${QUINTARA_WERROR}>:-Werror>
    # Money arithmetic must round exactly as plain double operations do: no fused
    # multiply-add may merge two roundings into one.
    -ffp-contract=off)
endif()
