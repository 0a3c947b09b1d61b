# The address the help links and F1 open. Empty, or anything that is not an https address,
# means the support centre of the public links (SUPPORT_URL); the program checks that itself,
# so a wrong value here only changes where help leads, never whether it works.
set(HELP_SUPPORT_URL "" CACHE STRING
    "Online support centre the help links open; empty or not https: SUPPORT_URL")
# It becomes a C++ string literal.
if(HELP_SUPPORT_URL MATCHES "[\"\\\\\n\r]")
  message(FATAL_ERROR "HELP_SUPPORT_URL must not hold quotes, backslashes or line breaks")
endif()
configure_file(${CMAKE_CURRENT_LIST_DIR}/help_settings.h.in
               ${CMAKE_BINARY_DIR}/generated/ui/help_settings.h @ONLY)
