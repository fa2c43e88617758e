// The commands that talk to the network (cddb, musicbrainz) run in a program of their own,
// zubctl-net beside zubctl, so that zubctl and its other commands (play above all) start without
// loading Qt and its network stack. zubctl lists them and hands their command lines over.
#pragma once

struct ZubctlNetCommand {
  const char* name;
  const char* summary;
};

inline constexpr char kZubctlNetProgram[] = "zubctl-net";
inline constexpr ZubctlNetCommand kNetCddb{"cddb",
                                           "ask a CDDB server for the disc and store its entry"};
inline constexpr ZubctlNetCommand kNetMusicBrainz{
    "musicbrainz", "ask the MusicBrainz web service for the disc and store its names"};
