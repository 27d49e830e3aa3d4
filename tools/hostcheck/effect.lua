-- Second step of an effect's session (session.lua with "effect" made the first): the notes the
-- "Source" track plays become an audio clip on a stereo track that plays it through the effect,
-- and the source track is made inactive (Lua cannot remove it). A bounce in the process that made
-- the session is silent, and loading a session a second time in one process crashes Ardour's
-- engine, hence a process of its own. Arguments: session folder, session name, plug-in, type.
local dir, name, plugin, kind = arg[1], arg[2], arg[3], arg[4] or "LXVST"
assert(load_session(dir, name), "can't load the session")
local source = Session:route_by_name("Source")
assert(not source:isnil(), "the session has no Source track")
local t = source:to_track()
local length = Session:nominal_sample_rate() * 8
local audio = t:bounce_range(0, length, ARDOUR.InterThreadInfo(), t:main_outs(), false, "input", false)
assert(not audio:isnil() and not audio:to_audioregion():isnil(), "the bounce made no audio clip")
local fx = Session:new_audio_track(2, 2, nil, 1, "Effect", ARDOUR.PresentationInfo.max_order,
  ARDOUR.TrackMode.Normal, true):front()
local proc = ARDOUR.LuaAPI.new_plugin(Session, plugin, ARDOUR.PluginType[kind], "")
assert(not proc:isnil(), "can't make " .. plugin)
assert(fx:add_processor_by_index(proc, 0, nil, true), "can't insert " .. plugin)
Session:begin_reversible_command("insert clip")
fx:playlist():add_region(audio, Temporal.timepos_t(0), 1, false)
Session:commit_reversible_command(nil)
t:set_active(false, nil)
Session:save_state("", false, false, false, false, false)
close_session()
