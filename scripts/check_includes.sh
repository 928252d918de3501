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

# The rooms of the program, bottom to top: a room includes only rooms below it.
levels=(kit document editor canvas timeline commands inspectors sheets panels setup smart workspace menus welcome shell)
declare -A level=()
for i in "${!levels[@]}"; do level[${levels[$i]}]=$i; done
for d in "$app"/*/; do
    d=${d%/}; d=${d##*/}
    [[ -n ${level[$d]:-} ]] || say "$app/$d/ is no room of docs/ARCHITECTURE.md: give it a level here and there"
done
# above <dir>: the rooms at or above it, which its files may not include.
for ((i = 0; i < ${#levels[@]}; ++i)); do
    room "${levels[$i]}" "${levels[@]:$((i + 1))}"
done
# The two drawing rooms stand side by side: neither knows the other.
room timeline canvas

# No two rooms include each other (whatever the levels above say).
declare -A roomEdge=()
while IFS= read -r f; do
    rel=${f#$app/}
    [[ $rel == */* ]] || continue
    from=${rel%%/*}
    while IFS= read -r inc; do
        to=${inc%%/*}
        if [[ $inc == */* && -f $app/$inc && $to != "$from" ]]; then roomEdge["$from>$to"]=1; fi
    done < <(includes "$f")
done < <(find "$app" -name '*.h' -o -name '*.cpp' | sort)
for e in "${!roomEdge[@]}"; do
    a=${e%%>*}; b=${e#*>}
    if [[ $a < $b && -n ${roomEdge["$b>$a"]:-} ]]; then say "the rooms $app/$a/ and $app/$b/ include each other"; fi
done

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
