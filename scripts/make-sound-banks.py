#!/usr/bin/env python3
"""Writes data/sound/banks/kart.xml, the race's kart bank: the kart sound block's events (its
79-entry table, the events it plays by name and the power-up chain) over the generated kart
samples, and the split-screen routing events; data/sound/banks/cues.xml, the HUD cues ("cue_000"
to "cue_206") and the kart message sounds ("kart_msg_510" to "_553", three with the ids the game
fixes) as one non-positional blip; the driver voices' banks and bundles (voice_<name>); the
themes' race music banks and bundles (bk_RM_01 to _08, with the theme cues 207-252, two fixed)
and the resident music's (bk_Mus_Resident). Event, object and parameter ids are djb2 hashes of
the lower-cased names; samples are named by the asset ids of their bundle names (the first 8
bytes of the MD5 of "iaid://ixo_package/sound/<file>", big-endian). Run from the repository after
the samples are built (build/release/data/sound/); the sizes of the samples go into the banks.
"--recipes" writes the voice lines' sample recipes (data/sound/recipes/voice_line_NN.txt) instead.

    scripts/make-sound-banks.py [build/release/data/sound]
    scripts/make-sound-banks.py --recipes
"""
import hashlib
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLES_DIR = sys.argv[1] if len(sys.argv) > 1 and sys.argv[1] != "--recipes" else os.path.join(ROOT, "build/release/data/sound")
OUT = os.path.join(ROOT, "data/sound/banks/kart.xml")
CUES_OUT = os.path.join(ROOT, "data/sound/banks/cues.xml")


def djb2(name):
    h = 5381
    for c in name.lower().encode():
        h = (h * 33 + c) & 0xFFFFFFFF
    return h


def asset_id(file_name):
    digest = hashlib.md5(("iaid://ixo_package/sound/" + file_name).encode()).digest()
    return struct.unpack(">Q", digest[:8])[0]


# sample name: (codec, looping)
SAMPLES = {
    "engine_idle": ("adpcm", True),
    "kart_collision": ("pcm", False),
    "kart_boost": ("pcm", False),
    "gear_shift": ("pcm", False),
    "brake_squeal": ("pcm", True),
    "kart_land": ("pcm", False),
    "rain_loop": ("pcm", True),
    "chain_chime": ("pcm", False),
    "surface_grass": ("pcm", True),
    "surface_rumble": ("pcm", True),
}

# clip name: (sample, volume dB, mix group, looping, pitch follows "rpm")
CLIPS = {
    "engine_idle_clip": ("engine_idle", -3, "engine", True, True),
    "kart_collision_clip": ("kart_collision", 0, "sfx", False, False),
    "boost_clip": ("kart_boost", -4, "sfx", False, False),
    "gear_shift_clip": ("gear_shift", -6, "sfx", False, False),
    "brake_squeal_clip": ("brake_squeal", -8, "sfx", True, False),
    "kart_land_clip": ("kart_land", -1, "sfx", False, False),
    "rain_loop_clip": ("rain_loop", -10, "sfx", True, False),
    "chain_chime_clip": ("chain_chime", -4, "sfx", False, False),
    "surface_grass_clip": ("surface_grass", -14, "sfx", True, False),
    "surface_rumble_clip": ("surface_rumble", -12, "sfx", True, False),
}

PLAY, STOP = "Play", "Stop"

# The sound table, by entry (entries 3 and 4 share the collision), then the named events.
ENTRY_EVENTS = [
    ("engine_loop", PLAY, "engine_idle_clip"),
    ("engine_stop", STOP, "engine_idle_clip"),
    ("engine_misfire", PLAY, "gear_shift_clip"),
    ("kart_collision", PLAY, "kart_collision_clip"),
    ("kart_hit", PLAY, "kart_collision_clip"),
    ("engine_start", PLAY, "engine_idle_clip"),
    ("engine_sweep_down", STOP, "engine_idle_clip"),
    ("engine_start_remote", PLAY, "engine_idle_clip"),
    ("engine_sweep_down_remote", STOP, "engine_idle_clip"),
] + [
    e for p in range(1, 5) for e in (("engine_loop_player_%d" % p, PLAY, "engine_idle_clip"),
                                     ("engine_stop_player_%d" % p, STOP, "engine_idle_clip"))
] + [
    ("engine_loop_remote", PLAY, "engine_idle_clip"),
    ("engine_stop_remote", STOP, "engine_idle_clip"),
    ("boost_start", PLAY, "boost_clip"),
    ("boost_end", STOP, "boost_clip"),
    ("boost_start_remote", PLAY, "boost_clip"),
    ("boost_end_remote", STOP, "boost_clip"),
    ("boost_short", PLAY, "gear_shift_clip"),
    ("boost_medium", PLAY, "gear_shift_clip"),
    ("boost_long", PLAY, "gear_shift_clip"),
    ("boost_remote", PLAY, "gear_shift_clip"),
    ("pickup_collect", PLAY, "chain_chime_clip"),
    ("powerup_ready", PLAY, "chain_chime_clip"),
    ("powerup_fire", PLAY, "boost_clip"),
    ("horn", PLAY, "gear_shift_clip"),
    ("gesture", PLAY, "gear_shift_clip"),
    ("jump", PLAY, "gear_shift_clip"),
    ("kart_reset", PLAY, "chain_chime_clip"),
    ("teleport_out", PLAY, "boost_clip"),
    ("teleport_in", PLAY, "boost_clip"),
    ("bubble_enter", PLAY, "kart_collision_clip"),
    ("bubble_exit", PLAY, "kart_collision_clip"),
    ("shield_on", PLAY, "chain_chime_clip"),
    ("shield_off", PLAY, "chain_chime_clip"),
    ("battery_level_one", PLAY, "chain_chime_clip"),
    ("battery_charge_lost", PLAY, "gear_shift_clip"),
    ("battery_release_1", PLAY, "boost_clip"),
    ("battery_release_2", PLAY, "boost_clip"),
    ("battery_release_3", PLAY, "boost_clip"),
    ("battery_release_remote", PLAY, "boost_clip"),
    ("battery_release_medium", PLAY, "boost_clip"),
    ("battery_release_long", PLAY, "boost_clip"),
    ("battery_charge_start_0", PLAY, "chain_chime_clip"),
    ("battery_charge_start_1", PLAY, "chain_chime_clip"),
    ("battery_charge_start_2", PLAY, "chain_chime_clip"),
    ("battery_charge_stop_0", STOP, "chain_chime_clip"),
    ("battery_charge_stop_1", STOP, "chain_chime_clip"),
    ("battery_charge_stop_2", STOP, "chain_chime_clip"),
    ("battery_banked_1", PLAY, "chain_chime_clip"),
    ("battery_banked_2", PLAY, "chain_chime_clip"),
    ("battery_banked_3", PLAY, "chain_chime_clip"),
    ("battery_lost_level_1", PLAY, "gear_shift_clip"),
    ("battery_lost_level_2", PLAY, "gear_shift_clip"),
    ("battery_lost_level_3", PLAY, "gear_shift_clip"),
    ("battery_released", PLAY, "boost_clip"),
    ("battery_fire", PLAY, "boost_clip"),
    ("gear_up", PLAY, "gear_shift_clip"),
    ("gear_down", PLAY, "gear_shift_clip"),
    ("gear_up_remote", PLAY, "gear_shift_clip"),
    ("gear_down_remote", PLAY, "gear_shift_clip"),
    ("engine_limiter", PLAY, "gear_shift_clip"),
    ("engine_limiter_remote", PLAY, "gear_shift_clip"),
    ("engine_idle_drop", PLAY, "gear_shift_clip"),
    ("damage_minor", PLAY, "kart_collision_clip"),
    ("damage_repaired_minor", PLAY, "chain_chime_clip"),
    ("damage_major", PLAY, "kart_collision_clip"),
    ("damage_repaired_major", PLAY, "chain_chime_clip"),
    ("kart_collision_special", PLAY, "kart_collision_clip"),
    ("brake_squeal_start", PLAY, "brake_squeal_clip"),
    ("brake_squeal_stop", STOP, "brake_squeal_clip"),
    ("brake_squeal_surface_start", PLAY, "brake_squeal_clip"),
    ("brake_squeal_surface_stop", STOP, "brake_squeal_clip"),
]
assert len(ENTRY_EVENTS) == 78, len(ENTRY_EVENTS)

NAMED_EVENTS = [
    ("engine_start_human", PLAY, "engine_idle_clip"),
    ("engine_start_other", PLAY, "engine_idle_clip"),
    ("engine_teleport_down", STOP, "engine_idle_clip"),
    ("engine_teleport_down_remote", STOP, "engine_idle_clip"),
    ("kart_land", PLAY, "kart_land_clip"),
    ("kart_wall", PLAY, "kart_land_clip"),
    ("kart_wall_remote", PLAY, "kart_land_clip"),
    ("rain_reminder", PLAY, "chain_chime_clip"),
    ("rain_start", PLAY, "chain_chime_clip"),
    ("rain_loop", PLAY, "rain_loop_clip"),
    ("rain_loop_remote", PLAY, "rain_loop_clip"),
    ("rain_end", STOP, "rain_loop_clip"),
    ("rain_end_remote", STOP, "rain_loop_clip"),
    # Under cover the rain is not heard until a local player drives out again.
    ("rain_muffled", STOP, "rain_loop_clip"),
    ("rain_unmuffled", PLAY, "rain_loop_clip"),
] + [("chain_%d" % step, PLAY, "chain_chime_clip") for step in range(1, 11)] + [
    # The surface loops the track materials name (local player, then every other kart).
    e for surface in ("grass", "rumble") for e in (
        ("surface_%s_start" % surface, PLAY, "surface_%s_clip" % surface),
        ("surface_%s_stop" % surface, STOP, "surface_%s_clip" % surface),
        ("surface_%s_start_remote" % surface, PLAY, "surface_%s_clip" % surface),
        ("surface_%s_stop_remote" % surface, STOP, "surface_%s_clip" % surface))]


# Split screen: the listeners of the local players' views, and the routing events the game posts
# on a kart's emitter for the player a sound is meant for (by name, or by the ids the game fixes
# for its router's families). Each binds the kart sounds playing on that emitter to the player's
# listener.
PLAYER_LISTENERS = [0x588A1AD7 + p for p in range(4)]
ROUTING_BY_NAME = ["route_kart_player", "route_boost_player", "route_boost_listener"]
ROUTING_BY_ID = {
    "route_kart_sound": [0xA6F2EFA9, 0xA6F2EFAA, 0xA6F2EFAB, 0xA6F2EFAC],
    "route_kart_event": [0x99C10894, 0x99C10895, 0x99C10897, 0x99C10896],
    "route_race_sound": [0x84FA6187, 0x84FA6188, 0x84FA6189, 0x84FA618A],
    "route_source": [0x9E56F7D4, 0x9E56F7D5, 0x9E56F7D6, 0x9E56F7D7],
    "route_weapon": [0x1D04EB14, 0x1D04EB15, 0x1D04EB16, 0x1D04EB17],
}


def routing_events():
    events = [("%s_%d" % (base, p + 1), None, p) for base in ROUTING_BY_NAME for p in range(4)]
    events += [("%s_%d" % (base, p + 1), ids[p], p) for base, ids in ROUTING_BY_ID.items() for p in range(4)]
    return events


def routing_event_xml(name, event_id, player, clips):
    lines = ['    <Event id="0x%08x" name="%s">' % (djb2(name) if event_id is None else event_id, name),
             '      <ActionList count="1">',
             '        <Action actionType="SetListener" targetType="SoundObject">',
             '          <Listener id="0x%08x"/>' % PLAYER_LISTENERS[player],
             '          <TargetList count="%d">' % len(clips)]
    lines += ['            <SoundObject id="0x%08x"/>' % djb2(clip) for clip in clips]
    lines += ['          </TargetList>', '        </Action>', '      </ActionList>', '    </Event>']
    return "\n".join(lines)


def sample_xml(name, samples=None):
    codec, looping = (samples or SAMPLES)[name]
    size = os.path.getsize(os.path.join(SAMPLES_DIR, name + ".wav"))
    return ('    <Sample byteCount="%d" channelCount="1" codec="%s" guid="0x%016x" sampleRate="22050" '
            'looping="%d" name="%s"/>' % (size, codec, asset_id(name + ".wav"), 1 if looping else 0, name))


def clip_xml(name, clips=None, listener="player", spatial="kart"):
    sample, volume, group, looping, rpm = (clips or CLIPS)[name]
    lines = ['    <SoundClip id="0x%08x" name="%s">' % (djb2(name), name),
             '      <Property name="volume" value="%d"/>' % volume,
             '      <Property name="treble" value="0"/>']
    if rpm:
        lines += ['      <Property name="pitch" value="0">',
                  '        <GameParameterMappingList count="1">',
                  '          <GameParameterMapping>',
                  '            <GameParameter id="0x%08x"/>' % djb2("rpm"),
                  '            <Curve id="0x%08x"/>' % djb2("rise"),
                  '          </GameParameterMapping>',
                  '        </GameParameterMappingList>',
                  '      </Property>']
    else:
        lines.append('      <Property name="pitch" value="0"/>')
    lines += ['      <Property name="lfe" value="-96.3"/>']
    if rpm:
        lines += ['      <Property name="send" value="-12"/>',
                  '      <BusList count="1"><Bus id="0x%08x" name="track_reverb"/></BusList>' % djb2("track_reverb")]
    else:
        lines += ['      <Property name="send" value="-96.3"/>', '      <BusList count="0"/>']
    lines += ['      <Property name="loopCount" value="%d"/>' % (-1 if looping else 0),
              '      <Property name="virtualBehaviour" value="%s"/>' % ("Resume" if looping else "Kill"),
              '      <Property name="voicePriority" value="%s"/>' % ("Vital" if rpm else "Important"),
              '      <InstanceCaps>',
              '        <GlobalInstanceCap enabled="true" limit="%d" behaviour="Steal_Oldest"/>' % (16 if rpm else 8),
              '        <LocalInstanceCap enabled="true" limit="1" behaviour="Steal_Oldest"/>',
              '      </InstanceCaps>',
              '      <Listener id="0x%08x" name="%s"/>' % (djb2(listener), listener),
              '      <SpatialPreset id="0x%08x" name="%s"/>' % (djb2(spatial), spatial),
              '      <MixGroup id="0x%08x" name="%s"/>' % (djb2(group), group),
              '      <Property name="isMusic" value="false"/>',
              '      <Property name="isSampleLooping" value="%s"/>' % ("true" if looping else "false"),
              '      <Sample guid="0x%016x"/>' % asset_id(sample if "." in sample else sample + ".wav"),
              '    </SoundClip>']
    return "\n".join(lines)


def event_xml(name, action, clip, event_id=None):
    lines = ['    <Event id="0x%08x" name="%s">' % (djb2(name) if event_id is None else event_id, name),
             '      <ActionList count="1">',
             '        <Action actionType="%s" targetType="SoundObject">' % action]
    if action == STOP:
        lines += ['          <FinalValue relative="false" value="-96.3"/>',
                  '          <Transition enabled="true" length="0.3"/>']
    lines += ['          <TargetList count="1">',
              '            <SoundObject id="0x%08x"/>' % djb2(clip),
              '          </TargetList>',
              '        </Action>',
              '      </ActionList>',
              '    </Event>']
    return "\n".join(lines)


def main():
    events = []
    seen = set()
    for name, action, clip in ENTRY_EVENTS + NAMED_EVENTS:
        if name not in seen:
            seen.add(name)
            events.append((name, action, clip))
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<!-- Sound bank "kart", the race\'s kart sounds in the sound bundle. Written by',
           '     scripts/make-sound-banks.py: samples by the asset ids of their bundle names, objects and',
           '     events by the djb2 hashes of their lower-cased names. -->',
           '<SoundBank fileFormatMajorVersion="14" fileFormatMinorVersion="1" toolVersion="tumblewheel" name="kart">',
           '  <SampleList count="%d">' % len(SAMPLES)]
    out += [sample_xml(name) for name in SAMPLES]
    out += ['  </SampleList>', '  <SoundObjectList count="%d" countTotal="%d">' % (len(CLIPS), len(CLIPS))]
    out += [clip_xml(name) for name in CLIPS]
    routes = routing_events()
    out += ['  </SoundObjectList>', '  <EventList count="%d">' % (len(events) + len(routes))]
    out += [event_xml(*e) for e in events]
    out += [routing_event_xml(name, event_id, player, list(CLIPS)) for name, event_id, player in routes]
    out += ['  </EventList>', '</SoundBank>', '']
    with open(OUT, "w") as f:
        f.write("\n".join(out))


# Ids the game fixes for cue slots 209 and 252 and kart messages 510, 511 and 553.
FIXED_CUES = {209: 0xAC1ED9CD, 252: 0xBFE71844}
FIXED_MESSAGES = {510: 0xAC2BDE73, 511: 0x44DB4A66, 553: 0xF61EE191}
CUE_SAMPLES = {"cue_chime": ("pcm", False)}
CUE_CLIPS = {"cue_chime_clip": ("cue_chime", -6, "sfx", False, False)}


def cues_main():
    out = ['<?xml version="1.0" encoding="utf-8"?>',
           '<!-- Sound bank "cues": the HUD cues and kart message sounds, non-positional. Written by',
           '     scripts/make-sound-banks.py. -->',
           '<SoundBank fileFormatMajorVersion="14" fileFormatMinorVersion="1" toolVersion="tumblewheel" name="cues">',
           '  <SampleList count="1">', sample_xml("cue_chime", CUE_SAMPLES), '  </SampleList>',
           '  <SoundObjectList count="1" countTotal="1">',
           clip_xml("cue_chime_clip", CUE_CLIPS, "music", "ambient"),
           '  </SoundObjectList>']
    events = [("cue_%03d" % slot, FIXED_CUES.get(slot)) for slot in range(207)]
    events += [("kart_msg_%03d" % kind, FIXED_MESSAGES.get(kind)) for kind in range(510, 554)]
    out.append('  <EventList count="%d">' % len(events))
    out += [event_xml(name, PLAY, "cue_chime_clip", event_id) for name, event_id in events]
    out += ['  </EventList>', '</SoundBank>', '']
    with open(CUES_OUT, "w") as f:
        f.write("\n".join(out))


# Driver voices: one generated line sample per voice line (a buzz through two vowel formants, in
# syllables), shared by every voice and packed with the resident sound bundle; each of the
# roster's 28 voices has a bank of its own ("voice_<name>", the bundle of the asset groups
# "bk_voc_AI_<name>" and "bk_voc_P_<name>") that plays the lines at its own pitch, and its vox
# routing events "SL_Vox_<name>_SS2D_N" (human) and "_SS3D_N" (computer) bind the voice to local
# player N's listener.
VOICE_NAMES = ["Axle", "Bree", "Cog", "Dina", "Ember", "Fitz", "Gale", "Hops", "Ivo", "Juno", "Kip", "Lark", "Moss",
               "Nell", "Otto", "Pip", "Quill", "Rex", "Sable", "Tock", "Umber", "Vesta", "Wren", "Xena", "Yuri",
               "Zed", "Bolt", "Clank"]
VOICE_LINES = ["_Alright", "_Dammit", "_driverselect", "_FinishAirKiss", "_FinishLaugh", "_FistPumpYeah", "_Grrr",
               "_HeadShakeSob", "_Heeey", "_JumpYeah", "_LoseOhShoot", "_MegaBoostYeah", "_Oi", "_Oof", "_Seeya",
               "_Snore", "_TauntLaugh", "_Woah", "_Yawn", "_Yeah"]
# Vowel formants (Hz): a, e, i, o, u.
FORMANTS = [(730, 1090), (530, 1840), (270, 2290), (570, 840), (300, 870)]
RECIPES_DIR = os.path.join(ROOT, "data/sound/recipes")
BANKS_DIR = os.path.join(ROOT, "data/sound/banks")
SOUND_DIR = os.path.join(ROOT, "data/sound")


def voice_sample(line):
    return "voice_line_%02d" % line


def write_voice_recipes():
    for line, suffix in enumerate(VOICE_LINES):
        syllables = 1 + line % 3
        seconds = 0.25 + 0.2 * syllables
        period = seconds / syllables
        f1, f2 = FORMANTS[line % len(FORMANTS)]
        start, end = (140, 190) if line % 2 == 0 else (190, 130)
        text = ["# Driver voice line %d (\"%s\"): a buzz through two vowel formants, %d syllable%s. Written by" %
                (line, suffix, syllables, "" if syllables == 1 else "s"),
                "# scripts/make-sound-banks.py.",
                "rate 22050", "channels 1", "seconds %.2f" % seconds, "format pcm16", "gain 0.6", "seed %d" % (40 + line),
                "sweep saw %d %d 0.35 every %.3f %.3f" % (start, end, period, period * 0.8),
                "tone sine %d 0.4 every %.3f %.3f" % (f1, period, period * 0.8),
                "tone sine %d 0.2 every %.3f %.3f" % (f2, period, period * 0.8),
                "noise pink 0.04 every %.3f %.3f" % (period, period * 0.25),
                "envelope 0.01 0.05 0.8 0.1", ""]
        with open(os.path.join(RECIPES_DIR, voice_sample(line) + ".txt"), "w") as f:
            f.write("\n".join(text))


VOICE_SAMPLES = {voice_sample(line): ("pcm", False) for line in range(len(VOICE_LINES))}


def voice_bank(index, voice):
    # Voices spread over -4 to +4 semitones, so that no two neighbours in the roster sound alike.
    pitch = (index * 5) % 9 - 4
    clips = {}
    for line in range(len(VOICE_LINES)):
        clips["%s_line_%02d_clip" % (voice.lower(), line)] = (voice_sample(line), -2, "sfx", False, False)
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<!-- Sound bank "voice_%s", the driver voice of %s (the asset groups "bk_voc_AI_%s" and' % (voice, voice, voice),
             '     "bk_voc_P_%s"): the shared line samples at %+d semitones. Written by scripts/make-sound-banks.py. -->' % (voice, pitch),
             '<SoundBank fileFormatMajorVersion="14" fileFormatMinorVersion="1" toolVersion="tumblewheel" name="voice_%s">' % voice,
             '  <SampleList count="%d">' % len(VOICE_SAMPLES)]
    lines += [sample_xml(name, VOICE_SAMPLES) for name in VOICE_SAMPLES]
    lines += ['  </SampleList>', '  <SoundObjectList count="%d" countTotal="%d">' % (len(clips), len(clips))]
    for name in clips:
        lines.append(clip_xml(name, clips).replace('<Property name="pitch" value="0"/>',
                                                   '<Property name="pitch" value="%d"/>' % pitch))
    events = [event_xml("play_%s%s" % (voice, suffix), PLAY, "%s_line_%02d_clip" % (voice.lower(), line))
              for line, suffix in enumerate(VOICE_LINES)]
    for kind in (2, 3):
        for player in range(4):
            events.append(routing_event_xml("SL_Vox_%s_SS%dD_%d" % (voice, kind, player + 1), None, player, list(clips)))
    lines += ['  </SoundObjectList>', '  <EventList count="%d">' % len(events)] + events
    lines += ['  </EventList>', '</SoundBank>', '']
    return "\n".join(lines)


def bundle_xml(name, comment, assets):
    lines = ['<?xml version="1.0" encoding="utf-8"?>', '<!-- %s Written by scripts/make-sound-banks.py. -->' % comment,
             '<bundle name="%s">' % name]
    for path, kind, dependencies in assets:
        head = '  <asset name="iaid://ixo_package/sound/%s" type="%s" section="snds" data="sound/%s"' % (path, kind, path)
        if not dependencies:
            lines.append(head + '/>')
            continue
        lines.append(head + '>')
        lines += ['    <dependency name="iaid://ixo_package/sound/%s"/>' % d for d in dependencies]
        lines.append('  </asset>')
    lines += ['</bundle>', '']
    return "\n".join(lines)


def voices_main():
    for index, voice in enumerate(VOICE_NAMES):
        with open(os.path.join(BANKS_DIR, "voice_%s.xml" % voice), "w") as f:
            f.write(voice_bank(index, voice))
        with open(os.path.join(SOUND_DIR, "voice_%s_bundle.xml" % voice), "w") as f:
            f.write(bundle_xml("voice_%s" % voice,
                               'The bundle of the asset groups "bk_voc_AI_%s" and "bk_voc_P_%s": the voice\'s bank (its'
                               ' samples come with the sound bundle).' % (voice, voice),
                               [("banks/voice_%s.xml" % voice, "SNDB", [])]))


# The race music of a theme (the asset groups "bk_RM_01" to "_08", audio slot 32): the theme's own
# cue events, whose slots the game fills once the group has loaded; and the resident music
# "bk_Mus_Resident" (slot 31): the menu loop with its start and stop events.
THEME_CUES = {8: (207, 208), 4: (209, 209), 1: (210, 213), 5: (214, 220), 2: (221, 236), 7: (237, 239),
              3: (240, 251), 6: (252, 252)}


def theme_bank_name(theme):
    return "bk_RM_%02d" % (theme + 1 if theme < 8 else 1)


def theme_bank(theme):
    name = theme_bank_name(theme)
    first, last = THEME_CUES[theme]
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<!-- Sound bank "%s", the race music of theme %d: its cues %d-%d. Written by' % (name, theme, first, last),
             '     scripts/make-sound-banks.py. -->',
             '<SoundBank fileFormatMajorVersion="14" fileFormatMinorVersion="1" toolVersion="tumblewheel" name="%s">' % name,
             '  <SampleList count="1">', sample_xml("cue_chime", CUE_SAMPLES), '  </SampleList>',
             '  <SoundObjectList count="1" countTotal="1">',
             clip_xml("theme_%d_cue_clip" % theme, {"theme_%d_cue_clip" % theme: ("cue_chime", -6, "sfx", False, False)},
                      "music", "ambient").replace('<Property name="pitch" value="0"/>',
                                                  '<Property name="pitch" value="%d"/>' % (theme - 4)),
             '  </SoundObjectList>', '  <EventList count="%d">' % (last - first + 1)]
    lines += [event_xml("cue_%03d" % slot, PLAY, "theme_%d_cue_clip" % theme, FIXED_CUES.get(slot))
              for slot in range(first, last + 1)]
    lines += ['  </EventList>', '</SoundBank>', '']
    return "\n".join(lines)


def resident_bank():
    size = os.path.getsize(os.path.join(SAMPLES_DIR, "music_menu.ogg"))
    clip = clip_xml("music_resident_clip", {"music_resident_clip": ("music_menu.ogg", -8, "music", True, False)},
                    "music", "ambient").replace('isMusic" value="false"', 'isMusic" value="true"')
    lines = ['<?xml version="1.0" encoding="utf-8"?>',
             '<!-- Sound bank "bk_Mus_Resident", the resident music (audio slot 31): the menu loop. Written by',
             '     scripts/make-sound-banks.py. -->',
             '<SoundBank fileFormatMajorVersion="14" fileFormatMinorVersion="1" toolVersion="tumblewheel" name="bk_Mus_Resident">',
             '  <SampleList count="1">',
             '    <Sample byteCount="%d" channelCount="2" codec="ogg-vorbis" guid="0x%016x" sampleRate="44100" looping="1" '
             'name="music_menu"/>' % (size, asset_id("music_menu.ogg")),
             '  </SampleList>', '  <SoundObjectList count="1" countTotal="1">', clip, '  </SoundObjectList>',
             '  <EventList count="2">', event_xml("music_resident_start", PLAY, "music_resident_clip"),
             event_xml("music_resident_stop", STOP, "music_resident_clip"), '  </EventList>', '</SoundBank>', '']
    return "\n".join(lines)


def music_main():
    for theme in THEME_CUES:
        name = theme_bank_name(theme)
        with open(os.path.join(BANKS_DIR, name + ".xml"), "w") as f:
            f.write(theme_bank(theme))
        with open(os.path.join(SOUND_DIR, name + "_bundle.xml"), "w") as f:
            f.write(bundle_xml(name, 'The bundle of the asset group "%s": the race music of theme %d.' % (name, theme),
                               [("banks/%s.xml" % name, "SNDB", [])]))
    with open(os.path.join(BANKS_DIR, "bk_Mus_Resident.xml"), "w") as f:
        f.write(resident_bank())
    with open(os.path.join(SOUND_DIR, "bk_Mus_Resident_bundle.xml"), "w") as f:
        f.write(bundle_xml("bk_Mus_Resident", 'The bundle of the asset group "bk_Mus_Resident": the menu loop and its bank.',
                           [("music_menu.ogg", "SNDS", []),
                            ("banks/bk_Mus_Resident.xml", "SNDB", ["music_menu.ogg"])]))


if len(sys.argv) > 1 and sys.argv[1] == "--recipes":
    write_voice_recipes()
    sys.exit(0)
main()
cues_main()
voices_main()
music_main()
