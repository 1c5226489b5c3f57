#!/usr/bin/env python3
"""Writes data/sound/banks/kart.xml, the race's kart bank: the kart sound block's events (its
79-entry table, the events it plays by name and the power-up chain) over the generated kart
samples; and data/sound/banks/cues.xml, the HUD cues ("cue_000" to "cue_252", two with the ids
the game fixes) and the kart message sounds ("kart_msg_510" to "_553", three fixed) as one
non-positional blip. Event, object and parameter ids are djb2 hashes of the lower-cased names; samples are
named by the asset ids of their bundle names (the first 8 bytes of the MD5 of
"iaid://ixo_package/sound/<file>", big-endian). Run from the repository after the samples are
built (build/release/data/sound/); the sizes of the samples go into the bank.

    scripts/make-sound-banks.py [build/release/data/sound]
"""
import hashlib
import os
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SAMPLES_DIR = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build/release/data/sound")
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
] + [("chain_%d" % step, PLAY, "chain_chime_clip") for step in range(1, 11)]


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
              '      <Sample guid="0x%016x"/>' % asset_id(sample + ".wav"),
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
           '     scripts/make-kart-bank.py: samples by the asset ids of their bundle names, objects and',
           '     events by the djb2 hashes of their lower-cased names. -->',
           '<SoundBank fileFormatMajorVersion="14" fileFormatMinorVersion="1" toolVersion="tumblewheel" name="kart">',
           '  <SampleList count="%d">' % len(SAMPLES)]
    out += [sample_xml(name) for name in SAMPLES]
    out += ['  </SampleList>', '  <SoundObjectList count="%d" countTotal="%d">' % (len(CLIPS), len(CLIPS))]
    out += [clip_xml(name) for name in CLIPS]
    out += ['  </SoundObjectList>', '  <EventList count="%d">' % len(events)]
    out += [event_xml(*e) for e in events]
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
    events = [("cue_%03d" % slot, FIXED_CUES.get(slot)) for slot in range(253)]
    events += [("kart_msg_%03d" % kind, FIXED_MESSAGES.get(kind)) for kind in range(510, 554)]
    out.append('  <EventList count="%d">' % len(events))
    out += [event_xml(name, PLAY, "cue_chime_clip", event_id) for name, event_id in events]
    out += ['  </EventList>', '</SoundBank>', '']
    with open(CUES_OUT, "w") as f:
        f.write("\n".join(out))


main()
cues_main()
