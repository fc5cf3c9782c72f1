#!/usr/bin/env bash
# The main job: install, build, and open the program on the bundled demo installation.
# With a display the window opens (close it to end). Without one the check is printed through the
# command line, and the window runs under an Xvfb server of its own for a screenshot.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
# Loopback only: a proxy named in the environment would carry the local servers' traffic off the
# machine (the program itself honours these variables, for users behind a proxy).
unset http_proxy HTTP_PROXY https_proxy HTTPS_PROXY all_proxy ALL_PROXY
export no_proxy='*' NO_PROXY='*'
bash scripts/build.sh
# Shaped like a Windows machine's Program Files, where discovery looks for "EA Games/The Sims 4".
programs="$PWD/build/demo/Program Files"
demo="$programs/EA Games/The Sims 4"
cmake -DDEST="$demo" -P scripts/make-demo-install.cmake >/dev/null
# The program runs from build/offline: the shipped files, but update settings that name a closed
# port on 127.0.0.1, so a demo never asks the real update host for anything.
if ! grep -q '"manifest_url": "https://127\.0\.0\.1[:/]' build/offline/updates.json; then
  echo "build/offline/updates.json não aponta para 127.0.0.1: a demonstração não começa, para não consultar o canal de atualizações real." >&2
  exit 1
fi
if [[ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]]; then
  echo "Abrindo o Tolvane na instalação de demonstração: $demo"
  echo "(dados do programa em build/demo/dados; feche a janela para terminar)"
  ProgramFiles="$programs" LOCALAPPDATA="$PWD/build/demo/dados" exec ./build/offline/tolvane
fi
./build/bin/tolvane-cli scan "$demo"
picture="$PWD/build/screenshots/tolvane-demo.png"
rm -rf build/demo/dados-sem-tela
./build/bin/tolvane-screenshot "$programs" "$PWD/build/demo/dados-sem-tela" "$picture"
echo
echo "Sem tela: a janela do Tolvane rodou num Xvfb próprio e fez a mesma verificação."
echo "Captura da janela: $picture"
