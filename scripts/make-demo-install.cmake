# Lays out a demo installation of the game, shaped like a real one, at DEST:
#   cmake -DDEST=<folder> -P scripts/make-demo-install.cmake
# It shows every status a check can give: installed packs, a pack whose build file is empty,
# a pack with an entry that cannot be examined, a pack folder the catalogue lacks, and (from the
# catalogue) packs that are absent or checked by hand.
if(NOT DEFINED DEST)
  message(FATAL_ERROR "usage: cmake -DDEST=<folder> -P make-demo-install.cmake")
endif()
file(REMOVE_RECURSE "${DEST}")

# Package files begin with the "DBPF" magic; the rest is filler that only has to be non-empty.
set(package_bytes "DBPF demo package")

function(add_file relative content)
  get_filename_component(folder "${DEST}/${relative}" DIRECTORY)
  file(MAKE_DIRECTORY "${folder}")
  file(WRITE "${DEST}/${relative}" "${content}")
endfunction()

function(add_pack folder)
  foreach(name ClientDeltaBuild0 ClientFullBuild0 SimulationDeltaBuild0 SimulationFullBuild0
               Strings_ENG_US Strings_POR_BR)
    add_file("${folder}/${name}.package" "${package_bytes}")
  endforeach()
endfunction()

# The game itself.
add_file("Game/Bin/TS4_x64.exe" "MZ demo executable")
add_file("Game/Bin/Default.ini" "[Options]")
add_file("Data/Client/ClientFullBuild0.package" "${package_bytes}")
add_file("Data/Simulation/SimulationFullBuild0.package" "${package_bytes}")
add_file("Delta/Base/ClientDeltaBuild0.package" "${package_bytes}")
add_file("__Installer/Touchup.exe" "MZ demo installer")

# Installed packs; "ep09" is spelled in small letters on disk, as some copies are.
foreach(pack EP01 EP02 EP05 ep09 GP01 GP04 GP10 SP01 SP18 SP46 SP20 SP35 FP01)
  add_pack(${pack})
endforeach()

# A pack whose only build file is empty: the folder is there, the content is not.
add_file("GP02/ClientFullBuild0.package" "")
add_file("GP02/Strings_POR_BR.package" "${package_bytes}")

# A pack with an entry that cannot be examined (a link that points at itself).
add_pack(SP04)
file(REMOVE "${DEST}/SP04/SimulationFullBuild0.package")
file(CREATE_LINK "SimulationFullBuild0.package" "${DEST}/SP04/SimulationFullBuild0.package" SYMBOLIC)

# A pack newer than the catalogue.
add_pack(SP99)

# Folders that are not pack folders.
add_file("EP1/readme.txt" "not a pack folder")
add_file("Mods/Resource.cfg" "not a pack folder")
message(STATUS "Demo installation at ${DEST}")
