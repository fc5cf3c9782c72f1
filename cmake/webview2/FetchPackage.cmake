# Fetches one NuGet package file (a zip) and unpacks it, for a build that needs nothing but CMake:
#   tolvane_fetch_package(URL <address> SHA512 <hex> DESTINATION <folder> REQUIRE <file>...)
# The file is checked against the pinned SHA-512 before anything of it is unpacked, the package is
# unpacked beside DESTINATION and renamed into place only once every REQUIRE file is there, and a
# stamp in DESTINATION records the digest it came from: an interrupted fetch never leaves a folder
# that a later configure would take for a whole package, and a package already in place is not
# fetched again. Also usable in script mode (cmake -P), which is how its test runs it.
function(tolvane_fetch_package)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "URL;SHA512;DESTINATION" "REQUIRE")
  foreach(needed URL SHA512 DESTINATION REQUIRE)
    if(NOT arg_${needed})
      message(FATAL_ERROR "tolvane_fetch_package: ${needed} is missing")
    endif()
  endforeach()
  string(TOLOWER "${arg_SHA512}" sha512)
  set(destination "${arg_DESTINATION}")
  set(stamp "${destination}/.tolvane-sha512")

  set(complete TRUE)
  if(EXISTS "${stamp}")
    file(READ "${stamp}" stamped)
    string(STRIP "${stamped}" stamped)
    if(NOT stamped STREQUAL sha512)
      set(complete FALSE)
    endif()
  else()
    set(complete FALSE)
  endif()
  foreach(required IN LISTS arg_REQUIRE)
    if(NOT EXISTS "${destination}/${required}")
      set(complete FALSE)
    endif()
  endforeach()
  if(complete)
    return()
  endif()

  get_filename_component(parent "${destination}" DIRECTORY)
  get_filename_component(name "${arg_URL}" NAME)
  string(REGEX REPLACE "\\.nupkg$" "" name "${name}")
  get_filename_component(folder "${destination}" NAME)
  set(download "${parent}/${folder}.nupkg.part")
  set(unpacked "${parent}/${folder}.unpacking")
  file(MAKE_DIRECTORY "${parent}")
  file(REMOVE "${download}")
  file(REMOVE_RECURSE "${unpacked}")

  message(STATUS "Fetching ${arg_URL}")
  # The digest is compared here rather than by the download's EXPECTED_HASH, which reports a failed
  # download as a digest mismatch and leaves its file behind.
  file(DOWNLOAD "${arg_URL}" "${download}" STATUS status TLS_VERIFY ON INACTIVITY_TIMEOUT 60 TIMEOUT 600)
  list(GET status 0 status_code)
  if(NOT status_code EQUAL 0)
    list(GET status 1 status_text)
    file(REMOVE "${download}")
    message(FATAL_ERROR "Could not fetch ${arg_URL}: ${status_text} (${status_code}). Nothing was unpacked; "
                        "configure again once the address can be reached.")
  endif()
  file(SHA512 "${download}" got)
  if(NOT got STREQUAL sha512)
    file(REMOVE "${download}")
    message(FATAL_ERROR "The file fetched from ${arg_URL} is not the pinned package: its SHA-512 is ${got}, "
                        "the build expects ${sha512}. Nothing was unpacked.")
  endif()

  file(ARCHIVE_EXTRACT INPUT "${download}" DESTINATION "${unpacked}")
  foreach(required IN LISTS arg_REQUIRE)
    if(NOT EXISTS "${unpacked}/${required}")
      file(REMOVE "${download}")
      file(REMOVE_RECURSE "${unpacked}")
      message(FATAL_ERROR "The package from ${arg_URL} has no ${required}")
    endif()
  endforeach()
  # The package file stays inside, as a NuGet restore leaves it: a copy to build another folder from.
  file(RENAME "${download}" "${unpacked}/${name}.nupkg")
  file(WRITE "${unpacked}/.tolvane-sha512" "${sha512}\n")
  file(REMOVE_RECURSE "${destination}")
  file(RENAME "${unpacked}" "${destination}")
endfunction()
