/*
 * zub DSP plug-ins: the interface between the player and a plug-in.
 *
 * A DSP plug-in is a shared library (.so) that exports one header function. The header names the
 * plug-in and hands out its processing modules by index; the player lists the modules, lets the
 * user pick one per slot (up to four slots in a row at the end of the effect chain) and runs the
 * picked module on every buffer of sound that passes the slot. Sound is 16-bit signed PCM in the
 * machine's byte order, mono or stereo (channels interleaved), 4000..100000 frames per second.
 *
 * Two module layouts exist. The export the player finds decides which one the whole plug-in uses;
 * the player looks for the names in this order:
 *
 *   "winampDSPGetHeader"    older layout  (MMPlugInDSPHeader, MMPlugInDSPModule)
 *   "MMPlugInDSPGetHeader"  older layout  (MMPlugInDSPHeader, MMPlugInDSPModule)
 *   "winampDSPGetHeader2"   standard layout (winampDSPHeader, winampDSPModule)
 *
 * A library with none of them, or whose header has a version below DSP_HDRVER_MIN, is not a
 * plug-in. A plug-in offers at most DSP_MAX_MODULES modules; getModule answers NULL past the last.
 * Export the function with C linkage and default visibility:
 *
 *   __attribute__((visibility("default"))) winampDSPHeader *winampDSPGetHeader2(void);
 *
 * Records use the machine's own pointer width and C's natural alignment; the player was built
 * with the same definitions, so include this file rather than copying the records.
 *
 * What the player writes into a module before using it:
 *   hwndParent    always NULL: the player has no native window to offer. A module that wants a
 *                 settings window opens its own top-level window (or has no settings at all).
 *   hDllInstance  the handle dlopen() returned for the library.
 *   sRate, nCh, numSamples (older layout only): the format and the fixed buffer length in frames,
 *                 written before Init and before every Restart.
 *
 * Calls, all on the player's threads:
 *   Init          when the user picks the module (or switches the slot on); 0 means ready. A module
 *                 that answers anything else, or has no Init, is not used.
 *   ModifySamples once per buffer, on the player's audio thread, while Init has succeeded.
 *                 Standard layout: the buffer holds numsamples frames; process in place and return
 *                 how many frames are in the buffer afterwards (never more than were given).
 *                 Older layout: the buffer holds numSamples frames; process in place.
 *   Restart       (older layout) when playback starts or seeks; 0 means ready. May be NULL.
 *   Config        on the user's request, on the main thread, possibly while ModifySamples runs on
 *                 the audio thread. May be NULL.
 *   Quit          when the module is dropped; Init may follow again later.
 * The player guards every call: a module that crashes (a bad pointer, a division by zero) fails
 * that call only, and a buffer it crashed on reaches the output empty of sound (silent), so
 * playback goes on.
 *
 * The process holds one copy of a library however many slots use it, so two slots holding the
 * same file share its module records (and the module's state).
 */
#ifndef ZUB_DSP_PLUGIN_H
#define ZUB_DSP_PLUGIN_H

#ifdef __cplusplus
extern "C" {
#endif

/* The version a plug-in should put in its header, and the lowest the player accepts. */
#define DSP_HDRVER 0x20
#define DSP_HDRVER_MIN 16
/* Modules past this many are not offered to the user. */
#define DSP_MAX_MODULES 100

/* ---- Standard layout: export "winampDSPGetHeader2" ---- */

typedef struct winampDSPModule {
  const char* description; /* the module's name, shown in the module menu */
  void* hwndParent;        /* written by the player: NULL */
  void* hDllInstance;      /* written by the player: the library's dlopen() handle */
  void (*Config)(struct winampDSPModule* this_mod);
  int (*Init)(struct winampDSPModule* this_mod); /* 0 = success */
  /* samples: numsamples frames of nch interleaved channels, bps bits each, at srate frames per
     second. Returns the number of frames now in the buffer. */
  int (*ModifySamples)(struct winampDSPModule* this_mod, short int* samples, int numsamples,
                       int bps, int nch, int srate);
  void (*Quit)(struct winampDSPModule* this_mod);
  void* userData; /* the module's own; the player never touches it */
} winampDSPModule;

typedef struct winampDSPHeader {
  int version;                              /* DSP_HDRVER */
  const char* description;                  /* the plug-in's name */
  winampDSPModule* (*getModule)(int index); /* NULL past the last module */
} winampDSPHeader;

typedef winampDSPHeader* (*winampDSPGetHeaderType)(void);

/* ---- Older layout: exports "winampDSPGetHeader" and "MMPlugInDSPGetHeader" ---- */

typedef struct MMPlugInDSPModule {
  const char* description; /* the module's name */
  void* hwndParent;        /* written by the player: NULL */
  void* hDllInstance;      /* written by the player: the library's dlopen() handle */
  int sRate;               /* written by the player: frames per second (22050 without a format) */
  int nCh;                 /* written by the player: 1 or 2 (1 without a format) */
  int numSamples;          /* written by the player: frames in every buffer */
  void (*Config)(struct MMPlugInDSPModule* this_mod);
  int (*Init)(struct MMPlugInDSPModule* this_mod);    /* 0 = success */
  int (*Restart)(struct MMPlugInDSPModule* this_mod); /* 0 = success; may be NULL */
  /* samples: numSamples frames of nCh interleaved 16-bit channels. The result is not used. */
  int (*ModifySamples)(struct MMPlugInDSPModule* this_mod, short int* samples);
  void* reserved[2]; /* the module's own; the player never touches them */
  void (*Quit)(struct MMPlugInDSPModule* this_mod);
} MMPlugInDSPModule;

typedef struct MMPlugInDSPHeader {
  int version;                                /* DSP_HDRVER */
  const char* description;                    /* the plug-in's name */
  MMPlugInDSPModule* (*getModule)(int index); /* NULL past the last module */
} MMPlugInDSPHeader;

typedef MMPlugInDSPHeader* (*MMPlugInDSPGetHeaderType)(void);

#ifdef __cplusplus
}
#endif

#endif /* ZUB_DSP_PLUGIN_H */
