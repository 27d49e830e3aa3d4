-- A session with one MIDI track playing six notes through a plug-in, saved for the exporter.
-- Arguments: session folder, session name, plug-in name, type ("LXVST" or "VST3"), then options:
--   quiet      automate the plug-in's first parameter (the output level) at its minimum. Setting it
--              alone is not enough headless: no block runs before the save, so the saved plug-in
--              state keeps the old level and wins at load.
--   effect     the plug-in is an effect: the six notes are played by the VST 2.4 Kestrel2 on a
--              MIDI track named "Source" instead; effect.lua then puts them through the effect.
--   chain      the plug-in is an effect inserted after the VST 2.4 Kestrel2 on the MIDI track
--              (at 22.05 kHz Ardour plays an audio clip as silence, even with no plug-in).
--   rate=N     the session's sample rate (48000 by default).
local dir, name, plugin, kind = arg[1], arg[2], arg[3], arg[4] or "LXVST"
local quiet, effect, chain, rate = false, false, false, 48000
for i = 5, #arg do
  if arg[i] == "quiet" then quiet = true
  elseif arg[i] == "effect" then effect = true
  elseif arg[i] == "chain" then chain = true
  elseif arg[i]:match("^rate=%d+$") then rate = tonumber(arg[i]:sub(6))
  else error("unknown option " .. arg[i]) end
end
local length = rate * 8

local function pluginInfo(pluginName, pluginKind)
  local pi = ARDOUR.LuaAPI.new_plugin_info(pluginName, ARDOUR.PluginType[pluginKind])
  assert(not pi:isnil(), "the scan cache has no " .. pluginName)
  return pi
end

assert(create_session(dir, name, rate), "can't create the session")
assert(Session:nominal_sample_rate() == rate, "the session runs at " .. Session:nominal_sample_rate())
local tracks = Session:new_midi_track(ARDOUR.ChanCount(ARDOUR.DataType("midi"), 1),
  ARDOUR.ChanCount(ARDOUR.DataType("audio"), 2), true,
  pluginInfo((effect or chain) and "Kestrel2" or plugin, (effect or chain) and "LXVST" or kind), nil, nil, 1,
  effect and "Source" or "Synth", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local t = tracks:front()
if chain then
  local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType[kind], "")
  assert(not proc:isnil(), "can't make " .. plugin)
  assert(t:add_processor_by_index(proc, 1, nil, true), "can't insert " .. plugin .. " after Kestrel2")
end
if quiet then
  local proc = t:nth_plugin(0)
  assert(not proc:isnil(), "no plug-in on the track")
  local plug = proc:to_insert():plugin(0)
  assert(plug:parameter_label(0) == "Output", "the first parameter is " .. plug:parameter_label(0))
  local ac = proc:to_automatable():automation_control(
    Evoral.Parameter(ARDOUR.AutomationType.PluginAutomation, 0, 0), false)
  assert(not ac:isnil(), "no automation control for the output level")
  local al = ac:alist()
  al:clear_list()
  al:add(Temporal.timepos_t(0), 0, false, true)
  al:add(Temporal.timepos_t(length), 0, false, true)
  ac:set_automation_state(ARDOUR.AutoState.Play)
  assert(ARDOUR.LuaAPI.set_processor_param(proc, 0, 0), "can't set the output level")
  print("output level automated:", al:size(), "points")
end
local r = t:bounce_range(0, length, ARDOUR.InterThreadInfo(), ARDOUR.LuaAPI.nil_proc(), false, "clip", false)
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
