/* libzubdae: CD drives and digital audio extraction, with C linkage.
 *
 * A handle from cdda_Init lists the machine's CD-ROM drives, then one virtual drive that holds a
 * disc image (cue/bin, cdrdao toc or nrg; see cdda_LoadImage). One device is current at a time
 * (cdda_SetDeviceID); it is opened in control mode (tray, status, table of contents) or in
 * extraction mode, and read by sector (LSN: the start in frames minus the 150-frame lead-in).
 * Three ways of reading: single reads (cdda_ReadAudio), a sequential copy in blocks
 * (cdda_InitBurstCopy ... cdda_DoneBurstCopy) and a jitter-corrected sequential copy
 * (cdda_InitSyncCopy ... cdda_DoneSyncCopy).
 *
 * Every function returns 0 or an error code unless its comment says otherwise; cdda_GetErrorText
 * turns a code into a message. A handle may be used from several threads: its calls are
 * serialised, so ending a copy waits for a read in progress. */
#ifndef ZUBDAE_ZUBDAE_H
#define ZUBDAE_ZUBDAE_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define ZUBDAE_VERSION 0x0100
#define ZUBDAE_SECTOR_BYTES 2352
#define ZUBDAE_NAME_SIZE 256 /* device names, drive letters (device nodes) and error texts */
#define ZUBDAE_MAX_TRACKS 100

/* Option bits of the byte handed to cdda_Init. */
#define ZUBDAE_OPTION_VIRTUAL_ONLY 0x01 /* list the virtual drive alone, no hardware scan */

/* cdda_OpenDevice modes. */
#define ZUBDAE_MODE_CONTROL 0
#define ZUBDAE_MODE_EXTRACT 1

/* cdda_GetDeviceStatus results; any other value means not ready. */
#define ZUBDAE_STATUS_STOPPED 525
#define ZUBDAE_STATUS_PLAYING 526
#define ZUBDAE_STATUS_SEEKING 528
#define ZUBDAE_STATUS_PAUSED 529
#define ZUBDAE_STATUS_DOOR_OPEN 530
#define ZUBDAE_STATUS_NOT_READY 531

#define ZUBDAE_SPEED_DEFAULT 65535

/* Error codes. */
#define ZUBDAE_OK 0
#define ZUBDAE_E_HANDLE 1001          /* not a live handle */
#define ZUBDAE_E_ARGUMENT 1002        /* a null pointer or a value out of range */
#define ZUBDAE_E_DEVICE 1003          /* no such device index */
#define ZUBDAE_E_NOT_OPEN 1004        /* the device is not open */
#define ZUBDAE_E_OPEN_FAILED 1005     /* the device could not be opened */
#define ZUBDAE_E_NOT_READY 1006       /* no disc, or the tray is open */
#define ZUBDAE_E_READ 1007            /* the drive failed to read */
#define ZUBDAE_E_RANGE 1008           /* sectors outside the disc, or past the copy's end */
#define ZUBDAE_E_NO_COPY 1009         /* no copy of that kind was started */
#define ZUBDAE_E_COPY_ACTIVE 1010     /* a copy is already running */
#define ZUBDAE_E_LOCKED 1011          /* the tray is locked */
#define ZUBDAE_E_DRIVE 1012           /* the drive refused the command */
#define ZUBDAE_E_UNSUPPORTED 1013     /* the device cannot do this */
#define ZUBDAE_E_NO_TOC 1014          /* the table of contents could not be read */
#define ZUBDAE_E_SYNC 1015            /* jitter correction could not be set up */
#define ZUBDAE_E_NO_CDTEXT 1016       /* the disc carries no CD-Text */
#define ZUBDAE_E_IMAGE_MISSING 1020   /* the image file does not exist */
#define ZUBDAE_E_IMAGE_NOT_FILE 1021  /* the image path is a directory or a special file */
#define ZUBDAE_E_IMAGE_EMPTY 1022     /* the image file is empty */
#define ZUBDAE_E_IMAGE_FORMAT 1023    /* not a .cue, .toc or .nrg image */
#define ZUBDAE_E_IMAGE_CUE 1024       /* the cue sheet cannot be parsed */
#define ZUBDAE_E_IMAGE_DATA 1025      /* a data file the image names cannot be opened */
#define ZUBDAE_E_IMAGE_TRUNCATED 1026 /* the data file is shorter than the table of contents */
#define ZUBDAE_E_IMAGE_TOC 1027       /* the image holds no usable table of contents */
#define ZUBDAE_E_IMAGE_SETUP 1028     /* the image could not be prepared for reading */
#define ZUBDAE_E_IMAGE_CUE_LINE 1029  /* a cue sheet line is longer than 4095 bytes */

#pragma pack(push, 1)

/* A CD time: minutes, seconds, frames (75 a second), then a zero byte. */
typedef struct PackedMSF {
  uint8_t Minute;
  uint8_t Second;
  uint8_t Frame;
  uint8_t Zero;
} PackedMSF;

/* One track of the table of contents: 21 bytes. Start counts the 150-frame lead-in. Length
 * reaches the next track's start; the last track's ends one frame before the lead-out, so that
 * lead-out = last start + last length + 1. */
typedef struct CDTOCEntry {
  uint8_t TrackNumber; /* 1..99 */
  uint8_t Reserved1[3];
  PackedMSF Start;
  PackedMSF Length;
  uint8_t TrackType; /* 1 audio, 0 data */
  uint8_t Reserved2[8];
} CDTOCEntry;

typedef struct CDTOC {
  int32_t Count; /* tracks, -1 when none */
  CDTOCEntry Entries[ZUBDAE_MAX_TRACKS];
} CDTOC;

/* The CD-Text of a disc, as cdda_ReadCDText found it. The library keeps the texts; the record
 * names them (Id) until cdda_FreeCDText. An all-zero record holds nothing and may be freed. */
typedef struct CDTextInfo {
  int32_t Id;         /* 0: no text */
  uint8_t FirstTrack; /* the disc's track numbers */
  uint8_t LastTrack;
  uint8_t Reserved[26];
} CDTextInfo;

/* cdda_GetCDText fields. */
#define ZUBDAE_CDTEXT_TITLE 0
#define ZUBDAE_CDTEXT_PERFORMER 1
#define ZUBDAE_CDTEXT_SONGWRITER 2
#define ZUBDAE_CDTEXT_COMPOSER 3
#define ZUBDAE_CDTEXT_ARRANGER 4
#define ZUBDAE_CDTEXT_MESSAGE 5

/* cdda_GetDeviceCaps: a bit set. */
#define ZUBDAE_CAP_EJECT 0x01
#define ZUBDAE_CAP_LOCK 0x02
#define ZUBDAE_CAP_SPEED 0x04
#define ZUBDAE_CAP_ANALOG_PLAY 0x08
#define ZUBDAE_CAP_SYNC 0x10

#pragma pack(pop)

int32_t cdda_Version(void); /* returns ZUBDAE_VERSION */
/* Returns a handle (> 0), or 0 with *status set. *option holds ZUBDAE_OPTION_ bits. */
int32_t cdda_Init(int32_t* status, uint8_t* option);
int32_t cdda_Done(int32_t* handle); /* closes everything and sets *handle to 0 */

int32_t cdda_GetNumDevices(int32_t handle); /* the count, or -1 for a bad handle */
int32_t cdda_GetDeviceName(int32_t handle, int32_t index, char* buffer, int32_t size);
/* The device's node (/dev/sr0), or the image file held by the virtual drive ("" when empty),
 * into a buffer of ZUBDAE_NAME_SIZE bytes. */
int32_t cdda_GetDriveLetter(int32_t handle, int32_t index, char* buffer);
int32_t cdda_SetDeviceID(int32_t handle, int32_t index); /* closes the previous device */
int32_t cdda_SetDeviceType(int32_t handle, uint8_t type, int32_t reserved); /* type 0..23 */
int32_t cdda_GetDeviceCaps(int32_t handle, int32_t* caps);

int32_t cdda_OpenDevice(int32_t handle, int32_t mode);
int32_t cdda_CloseDevice(int32_t handle);
int32_t cdda_GetDeviceReady(int32_t handle);  /* 0 when a disc is ready */
int32_t cdda_GetDeviceStatus(int32_t handle); /* a ZUBDAE_STATUS_ value */

int32_t cdda_ReadTOC(int32_t handle, CDTOC* toc);
/* Reads the CD-Text of the disc in the current device (a drive's text packs, or an image's
 * TITLE/PERFORMER lines) into *info; ZUBDAE_E_NO_CDTEXT (and a zero record) when it has none. */
int32_t cdda_ReadCDText(int32_t handle, CDTextInfo* info);
/* One text of a record from cdda_ReadCDText, in UTF-8: track 0 is the disc, 1..99 a track;
 * field a ZUBDAE_CDTEXT_ value. A text the disc lacks is "" (and 0); a longer one than the
 * buffer is cut at a character boundary. */
int32_t cdda_GetCDText(int32_t handle, const CDTextInfo* info, int32_t track, int32_t field,
                       char* buffer, int32_t size);
/* Lets go of the texts of *info and zeroes it. */
int32_t cdda_FreeCDText(int32_t handle, CDTextInfo* info);
int32_t cdda_ReadISRC(int32_t handle, int32_t track, char* buffer); /* 13 characters + NUL */

int32_t cdda_SetSpeed(int32_t handle, int32_t speed); /* ZUBDAE_SPEED_DEFAULT: the drive's own */
int32_t cdda_LockMedia(int32_t handle, int32_t lock);
int32_t cdda_LoadMedia(int32_t handle, int32_t load); /* 1 closes the tray, 0 ejects */

/* Analogue play (real drives only). */
int32_t cdda_PlayAudio(int32_t handle, int32_t firstSector, int32_t sectorCount);
int32_t cdda_PauseAudio(int32_t handle);
int32_t cdda_ResumeAudio(int32_t handle);
int32_t cdda_StopAudio(int32_t handle);
int32_t cdda_GetPosition(int32_t handle, PackedMSF* absolute);
int32_t cdda_GetCurrentTrack(int32_t handle); /* the track number, or 0 */

/* count sectors of ZUBDAE_SECTOR_BYTES from firstSector into buffer (the device open). */
int32_t cdda_ReadAudio(int32_t handle, void* buffer, int32_t firstSector, int32_t count);
int32_t cdda_InitBurstCopy(int32_t handle, int32_t sectorsPerRead, int32_t firstSector,
                           int32_t sectorCount);
/* The next sectorsPerRead sectors (fewer at the end of the range) into buffer. */
int32_t cdda_ReadAudioBurst(int32_t handle, void* buffer);
int32_t cdda_DoneBurstCopy(int32_t handle);
int32_t cdda_InitSyncCopy(int32_t handle, int32_t sectorsPerRead, int32_t firstSector,
                          int32_t sectorCount);
int32_t cdda_ReadAudioSync(int32_t handle, void* buffer);
int32_t cdda_DoneSyncCopy(int32_t handle);

/* 0 and the message for a known code; ZUBDAE_E_ARGUMENT for an unknown one (buffer "" ). */
int32_t cdda_GetErrorText(int32_t code, char* buffer, int32_t size);

/* Puts a disc image into the virtual drive (shared by all handles of the process) and closes its
 * tray; a null or empty path takes the disc out. The image is checked first: on error the drive
 * keeps what it held. */
int32_t cdda_LoadImage(const char* path);

#ifdef __cplusplus
}
#endif

#endif /* ZUBDAE_ZUBDAE_H */
