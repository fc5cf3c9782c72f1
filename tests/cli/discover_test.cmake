# tolvane-cli discover and scan without a folder, on a Steam library laid out in a temporary HOME.
# Run by CTest: cmake -DCLI=<tolvane-cli> -DWORK=<scratch folder> -P discover_test.cmake
cmake_minimum_required(VERSION 3.25)
file(REMOVE_RECURSE "${WORK}")
set(home "${WORK}/home")
set(empty_home "${WORK}/empty-home")
file(MAKE_DIRECTORY "${empty_home}")
set(game "${home}/.local/share/Steam/steamapps/common/The Sims 4")
file(WRITE "${game}/Game/Bin/TS4_x64.exe" "MZ")
file(MAKE_DIRECTORY "${game}/Data/Client")

function(run_cli home_folder)
  # Only HOME leads anywhere: the variables that point elsewhere are taken away.
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env --unset=XDG_DATA_HOME --unset=ProgramFiles "--unset=ProgramFiles(x86)"
            "HOME=${home_folder}" "${CLI}" ${ARGN}
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(FATAL_ERROR "${what}\nexit code: ${rc}\nstdout:\n${out}\nstderr:\n${err}")
endfunction()

# One installation: listed alone, and scanned by scan without a folder.
run_cli("${home}" discover)
if(NOT (rc EQUAL 0))
  fail("discover should succeed")
endif()
if(NOT (out STREQUAL "${game}\n"))
  fail("discover should print the one installation")
endif()
run_cli("${home}" scan)
if(NOT (rc EQUAL 0))
  fail("scan without a folder should scan the only installation")
endif()
string(FIND "${out}" "Instalação: ${game}\n" at)
if(NOT (at EQUAL 0))
  fail("scan should name the installation it checked")
endif()

# A second one in a library that Steam's library file names: both listed, in that order, and scan
# asks for one of them.
set(library "${WORK}/Biblioteca Steam")
file(WRITE "${library}/steamapps/common/The Sims 4/Game/Bin_LE/TS4.exe" "MZ")
file(WRITE "${home}/.local/share/Steam/steamapps/libraryfolders.vdf"
     "\"libraryfolders\"\n{\n\t\"0\"\n\t{\n\t\t\"path\"\t\t\"${library}\"\n\t}\n}\n")
run_cli("${home}" discover)
if(NOT (rc EQUAL 0))
  fail("discover should succeed")
endif()
if(NOT (out STREQUAL "${game}\n${library}/steamapps/common/The Sims 4\n"))
  fail("discover should print both installations, one a line")
endif()
run_cli("${home}" scan)
if(NOT (rc EQUAL 2))
  fail("scan without a folder should ask for one when there are several")
endif()
string(FIND "${err}" "Encontramos mais de uma instalação do jogo." several)
string(FIND "${err}" "  ${library}/steamapps/common/The Sims 4\n" listed)
if(NOT (several GREATER_EQUAL 0 AND listed GREATER 0 AND out STREQUAL ""))
  fail("scan should list the installations")
endif()

# None at all.
run_cli("${empty_home}" discover)
if(NOT (rc EQUAL 1 AND out STREQUAL ""))
  fail("discover should fail when nothing is found")
endif()
string(FIND "${err}" "Não encontramos o jogo automaticamente." none)
if(NOT (none EQUAL 0))
  fail("discover should say that nothing was found")
endif()
run_cli("${empty_home}" scan --json)
string(FIND "${err}" "Não encontramos o jogo automaticamente." none)
if(NOT (rc EQUAL 1 AND none EQUAL 0))
  fail("scan should say the game was not found and how to name it")
endif()
string(FIND "${err}" "como PASTA" as_path)
if(NOT (as_path GREATER 0))
  fail("scan should say that the folder can be given as PASTA")
endif()

file(REMOVE_RECURSE "${WORK}")
