#!/bin/sh
# Moves the filter modules' files into one room per module family (src/filters/<room>/), rewrites
# every include and build path that names them, and commits the result as one commit. Replayable: on
# a tree where another change moved or rewrote include lines, run it again from the tree's root
# (it only moves files still at the top of src/filters/ and rewrites only quoted paths that still
# name the old place).
#   sh tools/dev/filters-into-rooms.sh [--no-commit]
set -eu

cd "$(git rev-parse --show-toplevel)"
# The commit takes everything the move changed: start from a clean tree.
if [ "${1:-}" != "--no-commit" ] && [ -n "$(git status --porcelain)" ]; then
    echo "filters-into-rooms.sh: the work tree has changes; commit or stash them first" >&2
    exit 1
fi

# room: the files' patterns (the shared frame and oversampling headers stay at the top).
rooms='
multimode AM_KestrelFilter.h AM_KestrelFilter.cpp KestrelFilter*.h KestrelFilter*.cpp
xmf AM_XMF.h AM_XMF.cpp XMF*.h XMF*.cpp
comb AM_KestrelComb*.h AM_KestrelComb*.cpp
sideband AM_Sideband.h AM_Sideband.cpp
'

# Every text that may name a filter file by its path: sources, tests, benches, tools, build files
# and documents.
texts() {
    git ls-files -- src tests bench tools docs cmake CMakeLists.txt '*.md' '*.cmake' 'CMakeLists.txt' |
        grep -E '\.(h|hpp|cpp|inl|txt|cmake|md)$' | sort -u
}

echo "$rooms" | while read -r room patterns; do
    [ -n "$room" ] || continue
    mkdir -p "src/filters/$room"
    for pattern in $patterns; do
        for path in src/filters/$pattern; do
            [ -f "$path" ] || continue
            name=$(basename "$path")
            quoted=$(printf '%s' "$name" | sed 's/\./\\./g')
            git mv "$path" "src/filters/$room/$name"
            # "filters/NAME" (an include) and src/filters/NAME (a build path) now name the room.
            texts | xargs grep -lF "filters/$name" 2>/dev/null | while read -r text; do
                sed -i -e "s#\"filters/$quoted\"#\"filters/$room/$name\"#g" \
                    -e "s#src/filters/$quoted\\b#src/filters/$room/$name#g" \
                    -e "s#\`filters/$quoted\`#\`filters/$room/$name\`#g" "$text"
            done
        done
    done
done

if [ "${1:-}" != "--no-commit" ]; then
    git add -A src tests bench tools docs cmake CMakeLists.txt
    git commit -q -m "Filters in rooms: the multimode filter, the cross-modulation filter, the comb and the sideband shifter each in a folder of their own (moved by tools/dev/filters-into-rooms.sh, includes and build paths rewritten)"
fi
