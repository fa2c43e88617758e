/*
 * A DSP plug-in for the host's tests, built in several variants from this one file:
 *   TP_EXPORT   1 "winampDSPGetHeader", 2 "MMPlugInDSPGetHeader" (both older layout),
 *               3 "winampDSPGetHeader2" (standard layout), 0 no header export at all
 *   TP_VERSION  the header's version (DSP_HDRVER unless given)
 *   TP_MODULES  how many modules getModule hands out
 *   TP_CRASH_HEADER  the header function itself faults
 *   TP_CRASH_AT N    (standard layout) module 3 also faults on its Nth buffer, 0: on every one
 *   TP_CRASH_HOW     how a fault happens: 0 (or none) a write through a null pointer,
 *                    1 raise(SIGSEGV), 2 raise(SIGTRAP), 3 kill(getpid(), SIGSEGV),
 *                    4 kill(getpid(), SIGTRAP)
 *   TP_CONSTRUCTOR_CRASH, TP_CONSTRUCTOR_HANG  the library's constructor faults, or never ends
 *   TP_CONSTRUCTOR_EXIT N  the library's constructor ends the process with _exit(N)
 *   TP_MODIFY_RETURNS N    (standard layout) module 0 answers N frames for every buffer
 *   TP_ESCAPE_NAME   the description holds a terminal escape sequence
 *   TP_SLOW_INIT_MS N  (standard layout) module 0's Init takes N ms
 * Restart (older layout) can be made to answer 1 through TestPluginFailRestartFrom.
 *
 * Modules by index (both layouts):
 *   0 "Invert"        negates every sample it is given
 *   1 "Half"          inverts, and (standard layout) reports half the frames
 *   2 "Failing Init"  Init answers 1
 *   3 "Crash In ModifySamples"  faults on a buffer whose first sample is TP_CRASH_MARKER,
 *                     inverts any other
 *   4 "Crash In Init", 5 "Crash In Config", 6 "Crash In Quit"
 *   7 "Crash In Restart" (older layout; in the standard layout it just inverts)
 *   8 "Double"        inverts, and (standard layout) reports twice the frames
 *   9.. "Module N"    inverts
 * Every call is written to a log that the tests read through TestPluginLog.
 */
#include <pthread.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

#include "plugins/zub_dsp_plugin.h"

#define EXPORT __attribute__((visibility("default")))
#define TP_CRASH_MARKER 23130

#ifndef TP_VERSION
#define TP_VERSION DSP_HDRVER
#endif
#ifndef TP_MODULES
#define TP_MODULES 10
#endif

/* Config may run on one thread while ModifySamples runs on another. */
static pthread_mutex_t logLock = PTHREAD_MUTEX_INITIALIZER;
static char logText[16384];

EXPORT const char* TestPluginLog(void) {
  return logText;
}
EXPORT void TestPluginClearLog(void) {
  pthread_mutex_lock(&logLock);
  logText[0] = '\0';
  pthread_mutex_unlock(&logLock);
}

/* Restart answers 1 from its Nth call on (counted from 1 since this was set); 0: never. */
static int restartFailsFrom;
static int restarts;
EXPORT void TestPluginFailRestartFrom(int call) {
  restartFailsFrom = call;
  restarts = 0;
}

#if TP_EXPORT == 0

/* Not a plug-in: a library with other exports only. */
EXPORT int TestPluginAnswer(void) {
  return 42;
}

#else

static int* volatile nowhere = NULL;

static void Log(const char* format, ...) {
  pthread_mutex_lock(&logLock);
  const size_t used = strlen(logText);
  if (used + 1 < sizeof logText) {
    va_list args;
    va_start(args, format);
    vsnprintf(logText + used, sizeof logText - used, format, args);
    va_end(args);
  }
  pthread_mutex_unlock(&logLock);
}

#ifndef TP_CRASH_HOW
#define TP_CRASH_HOW 0
#endif

static void Crash(void) {
#if TP_CRASH_HOW == 1
  raise(SIGSEGV);
#elif TP_CRASH_HOW == 2
  raise(SIGTRAP);
#elif TP_CRASH_HOW == 3
  kill(getpid(), SIGSEGV);
#elif TP_CRASH_HOW == 4
  kill(getpid(), SIGTRAP);
#endif
  *nowhere = 1;
}

static void Invert(short* samples, int count) {
  for (int i = 0; i < count; ++i)
    samples[i] = (short)(-samples[i] - 1);
}

static char names[TP_MODULES][32];

static const char* Name(int index) {
  static const char* const fixed[] = {"Invert",        "Half",
                                      "Failing Init",  "Crash In ModifySamples",
                                      "Crash In Init", "Crash In Config",
                                      "Crash In Quit", "Crash In Restart",
                                      "Double"};
  if (index < 9) return fixed[index];
  snprintf(names[index], sizeof names[index], "Module %d", index);
  return names[index];
}

#if TP_EXPORT == 3

static int Index(winampDSPModule* m) {
  return (int)(size_t)m->userData;
}

static void Config(winampDSPModule* m) {
  Log("%d:config;", Index(m));
  if (Index(m) == 5) Crash();
}

static int Init(winampDSPModule* m) {
  Log("%d:init;", Index(m));
  if (Index(m) == 4) Crash();
#ifdef TP_SLOW_INIT_MS
  if (Index(m) == 0) usleep(TP_SLOW_INIT_MS * 1000);
#endif
  return Index(m) == 2 ? 1 : 0;
}

static int Modify(winampDSPModule* m, short int* samples, int frames, int bps, int nch, int srate) {
  Log("%d:modify(%d,%d,%d,%d);", Index(m), frames, bps, nch, srate);
  if (Index(m) == 3 && frames > 0 && samples[0] == TP_CRASH_MARKER) Crash();
#ifdef TP_CRASH_AT
  static int calls = 0;
  ++calls;
  if (Index(m) == 3 && (TP_CRASH_AT == 0 || calls == TP_CRASH_AT)) Crash();
#endif
  Invert(samples, frames * nch);
#ifdef TP_MODIFY_RETURNS
  if (Index(m) == 0) return TP_MODIFY_RETURNS;
#endif
  if (Index(m) == 1) return frames / 2;
  if (Index(m) == 8) return frames * 2;
  return frames;
}

static void Quit(winampDSPModule* m) {
  Log("%d:quit;", Index(m));
  if (Index(m) == 6) Crash();
}

static winampDSPModule modules[TP_MODULES];

static winampDSPModule* GetModule(int index) {
  if (index < 0 || index >= TP_MODULES) return NULL;
  winampDSPModule* m = &modules[index];
  m->description = Name(index);
  m->Config = Config;
  m->Init = Init;
  m->ModifySamples = Modify;
  m->Quit = Quit;
  m->userData = (void*)(size_t)index;
  return m;
}

#ifdef TP_ESCAPE_NAME
#define TP_DESCRIPTION "Escape\033]0;owned\007 Name"
#else
#define TP_DESCRIPTION "Test Plug-in"
#endif
static winampDSPHeader header = {TP_VERSION, TP_DESCRIPTION, GetModule};

#else

static MMPlugInDSPModule modules[TP_MODULES];

static int Index(MMPlugInDSPModule* m) {
  return (int)(m - modules);
}

static void Config(MMPlugInDSPModule* m) {
  Log("%d:config;", Index(m));
  if (Index(m) == 5) Crash();
}

static int Init(MMPlugInDSPModule* m) {
  Log("%d:init(%d,%d,%d);", Index(m), m->sRate, m->nCh, m->numSamples);
  if (Index(m) == 4) Crash();
  return Index(m) == 2 ? 1 : 0;
}

static int Restart(MMPlugInDSPModule* m) {
  Log("%d:restart(%d,%d,%d);", Index(m), m->sRate, m->nCh, m->numSamples);
  if (Index(m) == 7) Crash();
  ++restarts;
  return restartFailsFrom > 0 && restarts >= restartFailsFrom ? 1 : 0;
}

static int Modify(MMPlugInDSPModule* m, short int* samples) {
  Log("%d:modify;", Index(m));
  if (Index(m) == 3 && samples[0] == TP_CRASH_MARKER) Crash();
  Invert(samples, m->numSamples * m->nCh);
  return 0;
}

static void Quit(MMPlugInDSPModule* m) {
  Log("%d:quit;", Index(m));
  if (Index(m) == 6) Crash();
}

static MMPlugInDSPModule* GetModule(int index) {
  if (index < 0 || index >= TP_MODULES) return NULL;
  MMPlugInDSPModule* m = &modules[index];
  m->description = Name(index);
  m->Config = Config;
  m->Init = Init;
  m->Restart = Restart;
  m->ModifySamples = Modify;
  m->Quit = Quit;
  return m;
}

static MMPlugInDSPHeader header = {TP_VERSION, "Test Plug-in", GetModule};

#endif

#ifdef TP_CONSTRUCTOR_CRASH
__attribute__((constructor)) static void CrashOnLoad(void) {
  Crash();
}
#endif
#ifdef TP_CONSTRUCTOR_EXIT
__attribute__((constructor)) static void ExitOnLoad(void) {
  _exit(TP_CONSTRUCTOR_EXIT);
}
#endif
#ifdef TP_CONSTRUCTOR_HANG
__attribute__((constructor)) static void HangOnLoad(void) {
  for (;;)
    pause();
}
#endif

static void* Header(void) {
#ifdef TP_CRASH_HEADER
  Crash();
#endif
  return &header;
}

#if TP_EXPORT == 1
EXPORT void* winampDSPGetHeader(void) {
  return Header();
}
#elif TP_EXPORT == 2
EXPORT void* MMPlugInDSPGetHeader(void) {
  return Header();
}
#else
EXPORT void* winampDSPGetHeader2(void) {
  return Header();
}
#endif

#endif /* TP_EXPORT != 0 */
