# tolvane-cli.exe under Wine, on what scripts/test-windows.sh lays out in the fixture folder and
# writes to Wine's registry (see tests/windows/discovery_test.cpp), against the Linux tolvane-cli's
# table and spreadsheet of the same installation.
# Run by CTest: cmake -DWINE=<wine> -DCLI=<tolvane-cli.exe> -DFIXTURE=<folder> -DWORK=<folder>
#               -DCASE=scan|discover|call_and_csv|manifest|console -P windows_cli_test.cmake
cmake_minimum_required(VERSION 3.25)

function(windows_path unix_path out)
  string(REPLACE "/" "\\" path "Z:${unix_path}")
  set(${out} "${path}" PARENT_SCOPE)
endfunction()

windows_path("${FIXTURE}" fixture)
set(linux_game "${FIXTURE}/Coleção; Zé/The Sims 4")
windows_path("${linux_game}" game)
windows_path("${WORK}" work)
# The folder's ";" would split a CMake list: arguments handed through run_cli are escaped.
string(REPLACE ";" "\\;" game_arg "${game}")
if(NOT EXISTS "${FIXTURE}/cli-linux.csv")
  message(FATAL_ERROR "${FIXTURE}/cli-linux.csv is missing: run bash scripts/test-windows.sh")
endif()
file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")

# Runs the program; its standard output as a Windows console program writes it, lines ending in
# CR LF, is given with LF alone.
function(run_cli)
  execute_process(COMMAND ${WINE} ${CLI} ${ARGN} OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  string(REPLACE "\r\n" "\n" out "${out}")
  string(REPLACE "\r\n" "\n" err "${err}")
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
  set(rc "${rc}" PARENT_SCOPE)
endfunction()

function(fail what)
  message(FATAL_ERROR "${what}\nexit code: ${rc}\nstdout:\n${out}\nstderr:\n${err}")
endfunction()

function(expect_exit code what)
  if(NOT rc EQUAL ${code})
    fail("${what}: expected exit code ${code}")
  endif()
endfunction()

# What the Linux program wrote, with its paths in the Windows form: the catalogue and the texts
# hold no "/", so every one left after the installation's path is a separator of that path.
function(as_on_windows text out)
  string(REPLACE "${linux_game}" "${game}" text "${text}")
  string(REPLACE "/" "\\" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

if(CASE STREQUAL "scan")
  # The table, the Linux one's but for the paths; the evidence names the folders as on disk.
  run_cli(scan "${game_arg}")
  expect_exit(0 "scan of the installation")
  file(READ "${FIXTURE}/cli-linux.txt" linux_table)
  as_on_windows("${linux_table}" expected)
  if(NOT out STREQUAL expected)
    fail("the table differs from the Linux one's:\n${expected}")
  endif()
  foreach(line "\nEP09 [^\n]+Arquivos encontrados +[^\n]*The Sims 4\\\\ep09\\\\SimulationFullBuild0.package\n"
               "\nGP02 [^\n]+Pasta sem confirmação +[^\n]*The Sims 4\\\\GP02\n"
               "\nSP99 [^\n]+Fora do catálogo +[^\n]*The Sims 4\\\\SP99\n")
    if(NOT out MATCHES "${line}")
      fail("no line matching ${line}")
    endif()
  endforeach()

  # Another spelling of the same folder is checked as its normal form.
  string(REPLACE "\\" "/" forward "${game}")
  string(REPLACE ";" "\\;" forward "${forward}")
  run_cli(scan "${forward}//./" --json)
  expect_exit(0 "scan of the installation spelt with /")
  string(JSON evidence GET "${out}" 0 evidence)
  if(NOT evidence STREQUAL "${game}\\EP01\\ClientFullBuild0.package")
    fail("the first row's evidence is ${evidence}")
  endif()

  # A folder that is not an installation, and bad usage.
  run_cli(scan "${fixture}\\Ferramentas\\Tray")
  expect_exit(1 "scan of a folder that is not an installation")
  if(NOT out STREQUAL "" OR NOT err MATCHES "^Selecione a pasta de instalação que contém Game e Data")
    fail("the message of a folder that is not an installation")
  endif()
  run_cli(scan "${game_arg}" --tabela)
  expect_exit(2 "bad usage")

elseif(CASE STREQUAL "discover")
  # The registry's installations, each once, in the order of their sources.
  set(found "${fixture}\\Jogos\\The Sims 4\n${fixture}\\Coleção\\The Sims 4\n${fixture}\\Origem\\The Sims 4\n")
  string(APPEND found "${fixture}\\Biblioteca\\steamapps\\common\\The Sims 4\n")
  run_cli(discover)
  expect_exit(0 "discover")
  if(NOT out STREQUAL found)
    fail("discover should list:\n${found}")
  endif()
  # Several: scan without a folder lists them for the user to choose.
  run_cli(scan)
  expect_exit(2 "scan without a folder among several installations")
  string(REPLACE "\n" "\n  " listed "${found}")
  string(REGEX REPLACE "  $" "" listed "\n\n  ${listed}")
  string(FIND "${err}" "${listed}" at)
  string(LENGTH "${err}" err_length)
  string(LENGTH "${listed}" listed_length)
  math(EXPR end "${at} + ${listed_length}")
  if(NOT out STREQUAL "" OR NOT err MATCHES "^Encontramos mais de uma instalação do jogo" OR at EQUAL -1
     OR NOT end EQUAL err_length)
    fail("scan without a folder should list the installations on stderr")
  endif()

elseif(CASE STREQUAL "call_and_csv")
  # The bridge's check and export write the Linux program's spreadsheet, and so does scan --csv.
  run_cli(call scan_collection true --pick "${game_arg}" -- export_csv --save-as "${work}\\exportação.csv")
  expect_exit(0 "call")
  # One line of JSON per call (the paths hold a ";", so the lines are cut by position).
  string(FIND "${out}" "\n" first_end)
  math(EXPR second_start "${first_end} + 1")
  string(SUBSTRING "${out}" 0 ${first_end} checked)
  string(SUBSTRING "${out}" ${second_start} -1 exported)
  string(JSON checked_path GET "${checked}" path)
  string(JSON rows LENGTH "${checked}" rows)
  string(JSON exported_path GET "${exported}" path)
  if(NOT checked_path STREQUAL game OR rows LESS 5 OR NOT exported_path STREQUAL "${work}\\exportação.csv"
     OR NOT exported MATCHES "^[^\n]*\n$")
    fail("unexpected results of the calls")
  endif()
  run_cli(scan "${game_arg}" --csv "${work}\\scan.csv")
  expect_exit(0 "scan --csv")

  # file(READ) drops carriage returns, so the sizes are compared too: with equal texts, equal sizes
  # mean the same line ends.
  file(READ "${FIXTURE}/cli-linux.csv" linux_csv)
  file(SIZE "${FIXTURE}/cli-linux.csv" expected_size)
  string(LENGTH "${linux_game}" linux_length)
  string(LENGTH "${game}" windows_length)
  string(REPLACE "${linux_game}" "\n" marked "${linux_csv}")
  string(LENGTH "${linux_csv}" before)
  string(LENGTH "${marked}" after)
  math(EXPR expected_size "${expected_size} + (${before} - ${after}) / (${linux_length} - 1) * (${windows_length} - ${linux_length})")
  as_on_windows("${linux_csv}" expected)
  foreach(written exportação.csv scan.csv)
    file(READ "${WORK}/${written}" got)
    file(SIZE "${WORK}/${written}" got_size)
    if(NOT got STREQUAL expected OR NOT got_size EQUAL expected_size)
      message(FATAL_ERROR "${written} (${got_size} bytes) differs from the Linux spreadsheet (${expected_size} bytes):\n${got}\nexpected:\n${expected}")
    endif()
  endforeach()

elseif(CASE STREQUAL "manifest")
  # The seller's manifest: the file's digest and size, the notes as given (Portuguese letters
  # through the wide command line), checked with the program's own rules.
  file(WRITE "${WORK}/Tolvane-Setup-1.2.0.exe" "MZ instalador de teste")
  file(SHA256 "${WORK}/Tolvane-Setup-1.2.0.exe" digest)
  set(address "https://atualizacoes.orlimgames.com.br/tolvane/Tolvane-Setup-1.2.0.exe")
  run_cli(manifest "${work}\\Tolvane-Setup-1.2.0.exe" 1.2.0 "${address}" "Correções na verificação" "Novo visual")
  expect_exit(0 "manifest")
  string(JSON version GET "${out}" version)
  string(JSON url GET "${out}" download_url)
  string(JSON sha256 GET "${out}" sha256)
  string(JSON size GET "${out}" size)
  string(JSON first_note GET "${out}" notes 0)
  string(JSON notes LENGTH "${out}" notes)
  if(NOT version STREQUAL "1.2.0" OR NOT url STREQUAL address OR NOT sha256 STREQUAL digest OR NOT size EQUAL 22
     OR NOT first_note STREQUAL "Correções na verificação" OR NOT notes EQUAL 2)
    fail("unexpected manifest")
  endif()
  # What the program would refuse is refused: a host outside updates.json's download_hosts.
  run_cli(manifest "${work}\\Tolvane-Setup-1.2.0.exe" 1.2.0 "https://outro.example/Tolvane-Setup-1.2.0.exe")
  if(rc EQUAL 0 OR NOT out STREQUAL "")
    fail("a download address off the update hosts was accepted")
  endif()

elseif(CASE STREQUAL "console")
  # In a terminal, Wine gives the program a real console, as a Windows user's window is: the
  # Portuguese letters and the installation's path must show as written (the console's code page
  # would turn UTF-8 bytes into "InstalaÃ§Ã£o"). script(1) supplies the terminal; what the console
  # draws comes back with cursor movements between characters, so those and the spaces, which it
  # draws as movements too, are left out of the comparison.
  find_program(SCRIPT script REQUIRED)
  execute_process(COMMAND ${SCRIPT} -qfec "'${WINE}' '${CLI}' scan '${game}'" /dev/null
                  INPUT_FILE /dev/null OUTPUT_VARIABLE shown RESULT_VARIABLE rc)
  expect_exit(0 "scan in a console")
  string(ASCII 27 esc)
  string(ASCII 7 bel)
  string(REGEX REPLACE "${esc}\\][^${bel}]*${bel}" "" shown "${shown}")  # the window's title
  string(REGEX REPLACE "${esc}\\[[0-9;?]*[A-Za-z]" "" shown "${shown}")
  string(REGEX REPLACE "[ \r\n]" "" shown "${shown}")
  string(REGEX REPLACE "[ ;]" "" wanted "Instalação: ${game}")
  string(REPLACE ";" "" shown "${shown}")
  string(FIND "${shown}" "${wanted}" at)
  if(at EQUAL -1)
    set(out "${shown}")
    fail("the console does not show \"${wanted}\"")
  endif()
  string(FIND "${shown}" "Arquivosencontrados" at)
  if(at EQUAL -1)
    set(out "${shown}")
    fail("the console does not show the table's statuses")
  endif()

else()
  message(FATAL_ERROR "unknown CASE '${CASE}'")
endif()
