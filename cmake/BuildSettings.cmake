# The settings a release build is made with: the product's public web addresses, the
# Microsoft sign-in registration, the Google client file and the logo. They end up in the
# generated header providers/build_settings.h (the logo in providers/official_logo_png.h).
#
# Nothing here is a secret. The Microsoft registration is a public client, and the Google
# client file is copied beside the program from outside the repository: keep it out of git.
# An empty MICROSOFT_CLIENT_ID and a missing Google client file are valid builds; the
# program then tells the user that the sign-in is not configured.

set(PRIVACY_URL "https://tellvane.app/prywatnosc" CACHE STRING "Privacy policy page")
set(TERMS_URL "https://tellvane.app/warunki" CACHE STRING "Terms of use page")
set(SUPPORT_URL "https://tellvane.app/pomoc" CACHE STRING "Online help and support centre")
set(PRODUCT_URL "https://tellvane.app" CACHE STRING "Product home page")
set(MICROSOFT_CLIENT_ID "" CACHE STRING
    "Application (client) ID of the Microsoft identity platform registration; empty: not configured")
set(MICROSOFT_AUTHORITY "https://login.microsoftonline.com/common" CACHE STRING
    "Microsoft identity platform authority for the tenant \"common\"")
set(GOOGLE_CLIENT_FILE "" CACHE FILEPATH
    "Google OAuth client (desktop type) JSON, copied beside the program as config/google_client.json")
set(TELLVANE_LOGO_PNG "${CMAKE_SOURCE_DIR}/resources/assets/logo.png" CACHE FILEPATH
    "Logo embedded in the sign-in result page (PNG)")

# The values become C++ string literals, so anything that could end one is refused here.
foreach(name PRIVACY_URL TERMS_URL SUPPORT_URL PRODUCT_URL MICROSOFT_AUTHORITY)
  if(NOT "${${name}}" MATCHES "^https://[A-Za-z0-9._~:/?#@!$&'()*+,;=%-]+$")
    message(FATAL_ERROR "${name} must be an https address, got \"${${name}}\"")
  endif()
endforeach()
string(STRIP "${MICROSOFT_CLIENT_ID}" microsoft_client_id)
# CMake's regular expressions have no {n}, so the GUID's groups are spelled out.
string(REPEAT "[0-9A-Fa-f]" 4 hex4)
set(guid "^${hex4}${hex4}-${hex4}-${hex4}-${hex4}-${hex4}${hex4}${hex4}$")
if(NOT microsoft_client_id STREQUAL "" AND NOT microsoft_client_id MATCHES "${guid}")
  message(FATAL_ERROR "MICROSOFT_CLIENT_ID must be a GUID, got \"${MICROSOFT_CLIENT_ID}\"")
endif()
string(REGEX REPLACE "/+$" "" microsoft_authority "${MICROSOFT_AUTHORITY}")

set(settings_dir ${CMAKE_BINARY_DIR}/generated/providers)
configure_file(${CMAKE_CURRENT_LIST_DIR}/build_settings.h.in ${settings_dir}/build_settings.h @ONLY)

if(NOT EXISTS "${TELLVANE_LOGO_PNG}")
  message(FATAL_ERROR "TELLVANE_LOGO_PNG: no file at ${TELLVANE_LOGO_PNG}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${TELLVANE_LOGO_PNG})
file(READ ${TELLVANE_LOGO_PNG} logo_hex HEX)
string(LENGTH "${logo_hex}" logo_hex_length)
if(logo_hex_length GREATER 65536)
  message(FATAL_ERROR "TELLVANE_LOGO_PNG is over 32 KiB; the page embeds it, keep it small")
endif()
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," logo_bytes "${logo_hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n"
       logo_bytes "${logo_bytes}")
file(CONFIGURE OUTPUT ${settings_dir}/official_logo_png.h CONTENT
"#pragma once
// Generated from ${TELLVANE_LOGO_PNG}.
namespace tellvane {
inline constexpr unsigned char OFFICIAL_LOGO_PNG[] = {
@logo_bytes@
};
}  // namespace tellvane
" @ONLY)

if(GOOGLE_CLIENT_FILE)
  if(NOT EXISTS "${GOOGLE_CLIENT_FILE}")
    message(FATAL_ERROR "GOOGLE_CLIENT_FILE: no file at ${GOOGLE_CLIENT_FILE}")
  endif()
  configure_file(${GOOGLE_CLIENT_FILE} ${CMAKE_BINARY_DIR}/bin/config/google_client.json COPYONLY)
endif()
