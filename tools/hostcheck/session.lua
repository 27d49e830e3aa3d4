-- A session with one MIDI track playing six notes through a VST 2.4 instrument, saved for the
-- exporter. Arguments: session folder, session name, plug-in name.
local dir, name, plugin = arg[1], arg[2], arg[3]
assert(create_session(dir, name, 48000), "can't create the session")
local pi = ARDOUR.LuaAPI.new_plugin_info(plugin, ARDOUR.PluginType.LXVST)
assert(not pi:isnil(), "the scan cache has no " .. plugin)
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true, pi, nil, nil, 1, "Synth",
  ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local t = tracks:front()
local r = t:bounce_range(0, 48000 * 8, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "clip", false)
local model = r:to_midiregion():model()
local cmd = model:new_note_diff_command("add")
-- C4, E4, G4, C5, E5, G5: one a beat (1920 ticks), each 1536 ticks long.
local notes = {60, 64, 67, 72, 76, 79}
for i, note in ipairs(notes) do
  cmd:add(ARDOUR.LuaAPI.new_noteptr(0, Temporal.Beats(i - 1, 0), Temporal.Beats(0, 1536), note, 100))
end
model:apply_command(Session, cmd)
-- Outside a reversible command no session range is made and the export is empty.
Session:begin_reversible_command("insert region")
t:playlist():add_region(r, Temporal.timepos_t(0), 1, false)
Session:commit_reversible_command(nil)
Session:save_state("", false, false, false, false, false)
close_session()
