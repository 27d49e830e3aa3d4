#!/usr/bin/env python3
"""Gives the engine folder (src/AudioModulesFrame/) its rooms, as one mechanical change.

Moves every file at the top of the engine folder into its room with `git mv` (history follows),
moves the engine's tests with them (tests/AudioModulesFrame/<room>/), rewrites every
"AudioModulesFrame/<file>" in src/, tests/, bench/, tools/, docs/ and the READMEs, gives each room
a row in cmake/Layers.txt (the rows that allowed the whole engine allow all its rooms), writes the
rooms' READMEs and the folder's short map, then runs the include check.

Run from the repository root on a clean tree:  python3 tools/dev/engine_rooms.py [--commit]
A file the table below does not know stops the run before anything moves: on a newer main, give it
a room here first.
"""
import re
import subprocess
import sys
from pathlib import Path

ENGINE = "AudioModulesFrame"

# The rooms, lowest first; each may use the rooms listed in USES (and platform, foundation, AM_Files).
ROOMS = {
    "records": [
        "AM_ParamInfo.h", "AM_ParamInfo.cpp", "AM_ParamRow.h", "AM_ModuleInfo.h", "AM_PluginInfo.h",
        "AM_GridStructure.h", "AM_Editions.h", "AM_Editions.cpp", "AM_MidiEvent.h",
    ],
    "modules": [
        "AM_AudioObject.h", "AM_AudioObject.cpp", "AM_CircuitObject.h", "AM_CircuitObject.cpp",
        "AM_GridCircuit.h", "AM_GridCircuit.cpp", "AM_ModuleRow.h", "AM_TuningRows.h",
        "AM_ModuleServices.h", "AM_RenderContext.h", "AM_DataGeneration.h", "AM_ModSourceTable.h",
        "AM_ModSourceTable.cpp", "AM_OutputLimiter.h", "AM_OutputLimiter.cpp", "AMM_ObjectMethod.h",
        "AMM_ObjectMethod.cpp", "AM_MidiEventList.h", "AM_ParamValueStore.h", "AM_ParamValueStore.cpp",
        "AM_ProcessDescription.h",
    ],
    "presets": [
        "AM_PresetText.h", "AM_PresetText.cpp", "AM_PresetTextReader.cpp", "AM_PresetTextApply.cpp",
        "AM_PresetTextChanges.h", "AM_PresetModel.h", "AM_PresetAdapter.h", "AM_PresetAdapter.cpp",
        "AM_BinaryChunks.h", "AM_BinaryChunks.cpp", "AM_BinarySection.h", "AM_BinarySection.cpp",
    ],
    "params": [
        "AM_ParaMan.h", "AM_ParaMan.cpp", "AM_ParaManModulation.cpp", "AM_ParaManState.cpp",
        "AM_ParaManTable.cpp", "AM_ParaManValues.cpp", "AM_ParaManInternal.h", "AM_ParaManServices.h",
        "AM_ParaManPresetModel.h", "AM_ParaManPresetModel.cpp", "AM_MeterListener.h", "AM_StateLock.h",
        "AM_SettingsHost.h", "AM_SettingsHost.cpp", "CustomParamTable.h", "CustomParamTable.cpp",
    ],
    "midi": [
        "AM_MidiControllerMap.h", "AM_MidiControllerMap.cpp", "AM_MidiLearn.h", "AM_MidiLearn.cpp",
        "AM_MidiPrograms.h", "AM_MidiPrograms.cpp",
    ],
    "audioman": [
        "AM_AudioMan.h", "AM_AudioMan.cpp", "AM_AudioManParameters.cpp", "AM_AudioManProcessing.cpp",
        "AM_EngineServices.h", "AM_EngineServices.cpp", "AM_EventQueue.h", "AM_EventQueue.cpp",
        "AM_HostParameters.h", "AM_HostParameters.cpp", "AM_InstanceSettings.h",
        "AM_InstanceSettings.cpp", "AM_ProcessingRoad.h", "AM_ProcessingRoad.cpp",
        "AM_SharedPluginData.h", "AM_SharedPluginData.cpp",
    ],
}
# script/ is a room already; it gets a row of its own.
ALL_ROOMS = ["records", "modules", "presets", "params", "midi", "script", "audioman"]
USES = {
    "records": [],
    "modules": ["records"],
    "presets": ["records"],
    "params": ["records", "modules", "presets"],
    "midi": ["records", "params"],
    "script": ["records", "modules", "presets", "params"],
    "audioman": ["records", "modules", "presets", "params", "midi", "script"],
}
# Engine tests named after no single file of a room.
TEST_ROOMS = {
    "ModuleTables_test.cpp": "modules",
    "AM_AudioManConcurrency_test.cpp": "audioman",
}
BELOW = "platform foundation AM_Files"
REWRITE_DIRS = ["src", "tests", "bench", "tools", "docs"]
REWRITE_FILES = ["README.md", "cmake/Layers.txt"]
TEXT_SUFFIXES = {".h", ".hpp", ".cpp", ".inl", ".md", ".txt", ".cmake", ".py", ".sh"}

READMES = {
    "records": """# Plain shared records

What lives here: the records the engine shares with the editor and the plug-in entries, plain
data with no engine behind them.
- `AM_ParamInfo.h`: a parameter's descriptor (`ParamInfo`, 104 bytes), its value types and flags;
  `AM_ParamRow.h` builds one at compile time and checks it (`paramRow`).
- `AM_ModuleInfo.h` (a module's row), `AM_PluginInfo.h` (the plug-in's names and ids),
  `AM_GridStructure.h` (the grid circuit's layout, 780 bytes), `AM_Editions.h` (the editions'
  codes), `AM_MidiEvent.h` (an event, 20 bytes).
- Sizes are asserted and kept: presets, the GUI and the hosts read them.

What it may use: row `AudioModulesFrame/records` of `cmake/Layers.txt`: `platform`, `foundation`,
`AM_Files`, nothing else of the engine. The GUI and the entries list the headers they include,
one by one, in their own rows.

Read first: `AM_ParamInfo.h`.
""",
    "modules": """# The module contract

What lives here: what a module, a circuit and the grid are written against.
- `AM_AudioObject.h`: the module base; `AM_RenderContext.h` the render context and
  `ModuleProcessFn`; `AM_ModuleServices.h` what a module asks of its instance.
- A module's table: `AM_ModuleRow.h` (one row per parameter, checked while it compiles) and
  `AM_TuningRows.h` (the MIDI tuning rows every key-playing module carries).
- Circuits: `AM_CircuitObject`, the grid `AM_GridCircuit`; modulation sources
  `AM_ModSourceTable`; the value store `AM_ParamValueStore` and its write count
  `AM_DataGeneration.h`; the event list `AM_MidiEventList.h`; object methods for scripts
  `AMM_ObjectMethod`; the output limiter module `AM_OutputLimiter`.
- One table per module; its order is a stored contract (`tests/fixtures/module-tables/`).

What it may use: row `AudioModulesFrame/modules` of `cmake/Layers.txt`: `platform`, `foundation`,
`AM_Files` and `AudioModulesFrame/records`; never the parameter manager, the preset text or the
audio manager.

Read first: `AM_AudioObject.h`, then `AM_ModuleRow.h`.
""",
    "presets": """# The preset text

What lives here: a patch as text, in and out.
- `AM_PresetText` (writer, snapshots, load) over the model `AM_PresetModel.h`, the reader
  `AM_PresetTextReader.cpp` (a text in, the change list `AM_PresetTextChanges.h` out) and the
  apply `AM_PresetTextApply.cpp`; binary values as sections and chunks (`AM_BinarySection`,
  `AM_BinaryChunks`); `AM_PresetAdapter` for presets of older layouts.
- Every text is outside input: the reader checks every count, index and size it is given.
- The preset text has no lock of its own; it runs under the instance's state lock.

What it may use: row `AudioModulesFrame/presets` of `cmake/Layers.txt`: `platform`, `foundation`,
`AM_Files` and `AudioModulesFrame/records`. It sees the instance only through `AM_PresetModel`.

Read first: `AM_PresetText.h`, then "The load road" in `docs/ARCHITECTURE.md`.
""",
    "params": """# The parameter manager

What lives here: every value of an instance.
- `AM_ParaMan` ("PCore: Core"): the table (`AM_ParaManTable.cpp`), values, ramps and the hand-over
  between threads (`AM_ParaManValues.cpp`), modulation, XY pads and meta targets
  (`AM_ParaManModulation.cpp`), the state (`AM_ParaManState.cpp`); `AM_ParaManServices.h` what it
  asks of its owner; `AM_ParaManPresetModel` its side of the preset model.
- `AM_StateLock.h` the instance's state lock (first in the lock order), `AM_MeterListener.h`.
- The published-parameter table `CustomParamTable` and `AM_SettingsHost` (the instance as the
  settings work sees it).
- The parameter manager knows nothing of scripts: the audio manager installs the hook at `init`.

What it may use: row `AudioModulesFrame/params` of `cmake/Layers.txt`: `platform`, `foundation`,
`AM_Files`, `AudioModulesFrame/records`, `AudioModulesFrame/modules` and
`AudioModulesFrame/presets`.

Read first: `AM_ParaMan.h`, then "The parameter road" in `docs/ARCHITECTURE.md`.
""",
    "midi": """# MIDI controllers, learning and programs

What lives here: what MIDI does to an instance besides notes.
- `AM_MidiControllerMap`: controllers mapped to parameters, shared by the instances of an id.
- `AM_MidiLearn`: learning and forgetting assignments, pages; asks for a settings save.
- `AM_MidiPrograms`: program banks from "/patches/MIDI Programs", the bank cache.
- Controller input arrives on the audio thread: no lock, no allocation there.

What it may use: row `AudioModulesFrame/midi` of `cmake/Layers.txt`: `platform`, `foundation`,
`AM_Files`, `AudioModulesFrame/records` and `AudioModulesFrame/params` (the settings host).

Read first: `AM_MidiLearn.h`.
""",
    "audioman": """# The audio manager

What lives here: the instance, as the plug-in entries see it.
- `AM_AudioMan`: set-up, the module registry, state, events and blocks (processing in
  `AM_AudioManProcessing.cpp`, parameters in `AM_AudioManParameters.cpp`), the stereo road
  `AM_ProcessingRoad` and the event queue `AM_EventQueue`.
- Its parts, each handed what it needs when it is made: `AM_HostParameters` (the host's values),
  `AM_EngineServices`, `AM_InstanceSettings` (settings files, programs, preset files);
  `AM_SharedPluginData` what every instance of an edition shares (one record per plug-in id, 32,
  under one mutex: MIDI map, published table, programs).
- A product audio manager overrides `buildCircuit`, `adjustParameters`, `loadDefaultPatch`,
  `createFilesystem`, `loadSettings`/`saveSettings` and options, each calling the base.
- Indexes from outside are checked here: one outside the table sets nothing and reads 0.

What it may use: row `AudioModulesFrame/audioman` of `cmake/Layers.txt`: `platform`,
`foundation`, `AM_Files` and every other room of the engine. The entries include only the headers
their rows list.

Read first: `AM_AudioMan.h`, then "Threads and locks" in `docs/ARCHITECTURE.md`.
""",
}

MAP = """# Engine

The engine every module and edition is written against, one room per kind (each with its README):

| room | what lives there | may use (besides platform, foundation, AM_Files) |
|---|---|---|
| `records/` | plain records shared with the GUI and the entries (`ParamInfo`, `ModuleInfo`, ...) | - |
| `modules/` | the module contract: module base, render context, tables, circuits, grid | `records` |
| `presets/` | the preset text: writer, reader, apply, binary sections, adapters | `records` |
| `params/` | the parameter manager, the state lock, the published table | `records` `modules` `presets` |
| `midi/` | controller map, MIDI learn, program banks | `records` `params` |
| `script/` | the preset texts' script language | `records` `modules` `presets` `params` |
| `audioman/` | the audio manager and its parts, what the entries reach | every room |

The rows are in `cmake/Layers.txt`; the roads into the engine, threads and the lock order are in
`docs/ARCHITECTURE.md`. Tests mirror the rooms under `tests/AudioModulesFrame/`.

Read first: `modules/AM_AudioObject.h`, then `audioman/AM_AudioMan.h` and `params/AM_ParaMan.h`.
"""


def run(*args):
    subprocess.run(args, check=True)


def main():
    root = Path.cwd()
    engine = root / "src" / ENGINE
    if not engine.is_dir():
        sys.exit("run from the repository root")
    room_of = {name: room for room, names in ROOMS.items() for name in names}
    top = sorted(p.name for p in engine.iterdir() if p.is_file() and p.name != "README.md")
    unknown = [name for name in top if name not in room_of]
    missing = [name for name in room_of if not (engine / name).is_file()]
    if unknown or missing:
        sys.exit(f"no room for: {unknown}; not found: {missing}")

    # Tests go to the room of the file they are named after.
    tests = root / "tests" / ENGINE
    stems = {Path(name).stem: room for name, room in room_of.items()}
    test_room = {}
    for test in sorted(p.name for p in tests.iterdir() if p.is_file()):
        room = TEST_ROOMS.get(test) or stems.get(test.removesuffix("_test.cpp"))
        if not room:
            sys.exit(f"no room for the test {test}")
        test_room[test] = room

    for room in ROOMS:
        (engine / room).mkdir(exist_ok=True)
        (tests / room).mkdir(exist_ok=True)
    for name, room in room_of.items():
        run("git", "mv", f"src/{ENGINE}/{name}", f"src/{ENGINE}/{room}/{name}")
    for name, room in test_room.items():
        run("git", "mv", f"tests/{ENGINE}/{name}", f"tests/{ENGINE}/{room}/{name}")

    # Every mention of a moved file by its path, in code, tables and text.
    def pattern(names):
        alternatives = "|".join(re.escape(n) for n in sorted(names, key=len, reverse=True))
        return re.compile(rf"\b{ENGINE}/({alternatives})(?![\w.])")

    sources = pattern(room_of)
    test_files = pattern(test_room)
    files = [root / f for f in REWRITE_FILES]
    for folder in REWRITE_DIRS:
        files += [p for p in (root / folder).rglob("*") if p.is_file() and p.suffix in TEXT_SUFFIXES]
    for path in files:
        if "fixtures" in path.parts or path.name == "engine_rooms.py":
            continue
        text = path.read_text()
        changed = sources.sub(lambda m: f"{ENGINE}/{room_of[m.group(1)]}/{m.group(1)}", text)
        changed = test_files.sub(lambda m: f"{ENGINE}/{test_room[m.group(1)]}/{m.group(1)}", changed)
        if changed != text:
            path.write_text(changed)

    # The layer table: a row per room; rows that allowed the whole engine allow all its rooms.
    layers = root / "cmake" / "Layers.txt"
    every = " ".join(f"{ENGINE}/{room}" for room in ALL_ROOMS)
    out = []
    for line in layers.read_text().splitlines():
        row = re.match(r"^([A-Za-z0-9_/]+):(\s*)(.*)$", line)
        if not row or line.lstrip().startswith("#"):
            out.append(line)
            continue
        name, allowed = row.group(1), row.group(3).split()
        if name != ENGINE and ENGINE in allowed:
            allowed = [every if a == ENGINE else a for a in allowed]
            line = f"{name}:{' ' * max(1, 21 - len(name))}{' '.join(allowed)}"
        out.append(line)
        if name == ENGINE:
            for room in ALL_ROOMS:
                key = f"{ENGINE}/{room}:"
                uses = " ".join([BELOW] + [f"{ENGINE}/{r}" for r in USES[room]])
                out.append(f"{key}{' ' * max(1, 22 - len(key))}{uses}")
    layers.write_text("\n".join(out) + "\n")

    for room, text in READMES.items():
        (engine / room / "README.md").write_text(text)
        run("git", "add", f"src/{ENGINE}/{room}/README.md")
    (engine / "README.md").write_text(MAP)
    script_readme = engine / "script" / "README.md"
    text = script_readme.read_text()
    text = re.sub(
        r"What it may use: the `AudioModulesFrame` row of `cmake/Layers.txt` \(a room without a row of its\n"
        r"own\): `platform`, `foundation`, `AM_Files` and the engine's own headers\.",
        "What it may use: row `AudioModulesFrame/script` of `cmake/Layers.txt`: `platform`, `foundation`,\n"
        "`AM_Files`, `AudioModulesFrame/records`, `modules`, `presets` and `params`.",
        text)
    text = text.replace("`AMM_ObjectMethod.h` in\n  the parent folder)", "`AMM_ObjectMethod.h` in\n  `modules/`)")
    script_readme.write_text(text)

    # The architecture's words for the engine folder name its rooms.
    rooms_text = ", ".join(f"`{room}/`" for room in ALL_ROOMS)
    architecture = root / "docs" / "ARCHITECTURE.md"
    text = architecture.read_text()
    for old, new in [
        ("- The engine: `src/AudioModulesFrame/` with `script/`",
         f"- The engine: `src/AudioModulesFrame/` with {rooms_text}"),
        ("| `engine` | `src/AudioModulesFrame/` with `script/`: module contract, circuits, audio manager, "
         "parameters, preset text, scripts | `foundation`, `AM_Files`, `platform` |",
         "| `engine` | `src/AudioModulesFrame/` in rooms: `records/` (plain shared records), `modules/` (module "
         "contract, circuits), `presets/` (preset text), `params/` (parameters), `midi/`, `script/`, "
         "`audioman/` (the audio manager); each room's row names the rooms below it | `foundation`, "
         "`AM_Files`, `platform` |"),
        ("## The module contract (`src/AudioModulesFrame/`)",
         "## The module contract (`src/AudioModulesFrame/modules/`)"),
    ]:
        if old not in text:
            sys.exit(f"docs/ARCHITECTURE.md: not found: {old}")
        text = text.replace(old, new)
    architecture.write_text(text)

    # The rewritten include lines take their sorted places (only changed lines are formatted).
    run("git", "add", "-A", "src", "tests", "bench", "tools", "docs", "cmake/Layers.txt", "README.md")
    subprocess.run(["git", "clang-format", "--force", "-q"], check=False)
    run("cmake", f"-DSOURCE_DIR={root}", "-P", "cmake/CheckIncludes.cmake")
    run("git", "add", "-A", "src", "tests", "bench", "tools", "docs", "cmake/Layers.txt", "README.md")
    if "--commit" in sys.argv:
        run("git", "commit", "-q", "-m",
            "The engine folder gets rooms: records, modules, presets, params, midi, script and audioman, "
            "each with a row in the layer table and a README; includes, tests and documents follow "
            "(made by tools/dev/engine_rooms.py)")


if __name__ == "__main__":
    main()
