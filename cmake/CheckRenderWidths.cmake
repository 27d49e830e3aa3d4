# Every edition renders the same bits at every vector width: the render hash of each library in
# EDITIONS (file names in PLUGIN_DIR) under KESTREL_SIMD=sse2, avx2 and avx512. A width the
# processor lacks is capped to the widest it has, which then renders twice.
#   cmake -DTOOL=... -DPLUGIN_DIR=... "-DEDITIONS=Kestrel2;Pipit" -P CheckRenderWidths.cmake
set(failures 0)
foreach(edition ${EDITIONS})
  set(first "")
  foreach(width sse2 avx2 avx512)
    set(ENV{KESTREL_SIMD} ${width})
    execute_process(COMMAND ${TOOL} ${PLUGIN_DIR}/${edition}.so --block 100 --seconds 1.5
      OUTPUT_VARIABLE hash ERROR_VARIABLE errors RESULT_VARIABLE result OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT result EQUAL 0 OR hash STREQUAL "")
      message(SEND_ERROR "${edition} at ${width}: the render failed (${result}): ${errors}")
      math(EXPR failures "${failures} + 1")
    elseif(first STREQUAL "")
      set(first ${hash})
      message(STATUS "${edition}: ${hash} at ${width}")
    elseif(NOT hash STREQUAL first)
      message(SEND_ERROR "${edition}: ${hash} at ${width}, ${first} at sse2")
      math(EXPR failures "${failures} + 1")
    endif()
  endforeach()
endforeach()
if(failures GREATER 0)
  message(FATAL_ERROR "${failures} render(s) differ or failed")
endif()
