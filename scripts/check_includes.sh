#!/usr/bin/env bash
# Checks the include rules between the program's rooms (see docs/ARCHITECTURE.md).
# Prints each broken rule and exits 1 when any is broken.
set -uo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
app=src/app
cd "$root"
broken=0
say() { echo "$1"; broken=1; }

# includes <file>: the quoted includes of a file, one per line.
includes() { sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$1"; }

# room <dir> <forbidden rooms...>: no file of src/app/<dir> includes a file of those rooms.
room() {
    local dir=$1; shift
    local f inc r
    while IFS= read -r f; do
        while IFS= read -r inc; do
            for r in "$@"; do
                if [[ $inc == "$r"/* ]]; then say "$f includes $inc: $dir/ may not include $r/"; fi
            done
        done < <(includes "$f")
    done < <(find "$app/$dir" -name '*.h' -o -name '*.cpp' 2>/dev/null | sort)
}

# The rooms above the editor's state and its two drawing rooms, canvas and timeline.
views=(panels inspectors sheets setup smart welcome commands workspace)
room kit editor canvas timeline "${views[@]}"
room editor canvas timeline "${views[@]}"
room canvas timeline "${views[@]}"
room timeline canvas "${views[@]}"
# The panels, inspectors, sheets and stages know the state (and the command actions), never the
# workspace that lays them out.
for r in panels inspectors sheets setup smart; do room "$r" workspace; done

# The program's frame (its application object and windows) is the top: only it, the welcome
# windows and main.cpp include it. Its lower files (the document, alerts, the toast, the
# picture picker) serve every room.
while IFS= read -r f; do
    case $f in "$app"/shell/*|"$app"/welcome/*|"$app"/main.cpp) continue ;; esac
    while IFS= read -r inc; do
        case $inc in shell/App.h|shell/EditorWindow.h|shell/Windows.h|shell/SingleInstance.h|shell/RecentFiles.h|shell/OwnerLock.h)
            say "$f includes $inc: only shell/, welcome/ and main.cpp include the program's frame" ;;
        esac
    done < <(includes "$f")
done < <(find "$app" -name '*.h' -o -name '*.cpp' | sort)

# The renderer draws; it knows no player.
while IFS= read -r f; do
    while IFS= read -r inc; do
        if [[ $inc == playback/* ]]; then say "$f includes $inc: render/ may not include playback/"; fi
    done < <(includes "$f")
done < <(find src/core/render -name '*.h' -o -name '*.cpp' | sort)

# No two files of the program include each other.
declare -A edge=()
while IFS= read -r f; do
    rel=${f#$app/}
    while IFS= read -r inc; do
        if [[ -f $app/$inc ]]; then edge["$rel>$inc"]=1; fi
    done < <(includes "$f")
done < <(find "$app" -name '*.h' -o -name '*.cpp' | sort)
for e in "${!edge[@]}"; do
    a=${e%%>*}; b=${e#*>}
    if [[ $a < $b && -n ${edge["$b>$a"]:-} ]]; then say "$app/$a and $app/$b include each other"; fi
done

if (( broken )); then echo "The include rules are broken (see docs/ARCHITECTURE.md)."; exit 1; fi
echo "The include rules hold."
