/** @file
  Firmware test of the badging driver, booted as the platform's default boot
  file.

  It finds EFI_OEM_BADGING_PROTOCOL, which only the DXE dispatcher can have
  installed from flash, and then, for every scenario, sets the graphics mode
  and the "BrandNum" variable, enumerates the images as a boot manager does,
  checks what GetImage hands back and draws it centred. Every result goes to
  the report channel (ReportChannel*.cpp: QEMU's debug console on x86, the
  serial port on ARM) as one line the host runner parses:

    BEGIN scenarios=<n> calls=<c> counter_hz=<f>
    COST <i> call=<k> status=<hex> size=<ImageSize> crc32=<hex> ns=<ns>
        left=<bytes> fv2=<handles> fv2_added=<n> read=<bytes> reads=<n>
        read_ns=<ns> processed=<n> processed_bytes=<bytes>
        processed_ns=<ns> memory_ns=<ns> variable_ns=<ns>
        map=<ok|overflow>
    SCENARIO <i> mode=<W>x<H> brand=<none|N> storage=<none|nv|rt> result=<pass|fail>
        fitted=<w>x<h> bits=<b> size=<ImageSize> crc32=<hex> time_us=<t> [error=<why>]
    READY <i>         (the logo is on screen; a key press moves on)
    END pass=<p> fail=<f>

  and the application powers the machine off at the end.

  Before the checked enumeration, each scenario makes <c> measured calls,
  each one GetImage as a boot manager makes it (instance 0, then the call
  that ends the enumeration, the image freed): the time of the first
  GetImage in nanoseconds of TimerLib's performance counter (under QEMU's
  -icount shift=0 one nanosecond per instruction, to the counter's
  resolution), and from the cost probe (CostProbe.cpp) the memory the
  enumeration left behind and the FV2 handles it added, and within that
  GetImage the bytes it read and the time spent in the DXE core's reads, in
  ProcessFirmwareVolume, in the memory services and in GetVariable. Every
  measured call must deliver what the first one did.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BadgingTestApp.h"

namespace {
constexpr CHAR16  mBrandVariableName[] = { 'B', 'r', 'a', 'n', 'd', 'N', 'u', 'm', 0 };

//
// The driver's catalogue has sixteen entries and moves *Instance past them.
//
constexpr UINT32  CATALOGUE_SIZE = 16;

//
// How long the host may take over a screenshot before the test moves on
// without it (the host then reports the scenario as failed), in the host's
// seconds, and how often the wait looks at the clock.
//
constexpr UINTN   SCREENSHOT_TIMEOUT_SECONDS = 30;
constexpr UINT64  CLOCK_POLL_100NS           = 100000;   // 10 ms

//
// The first call of a scenario, then calls that should find everything as
// the first one left it.
//
constexpr UINTN  MEASURED_CALLS = 4;

constexpr UINTN  REPORT_LINE_SIZE = 512;
constexpr UINTN  ERROR_TEXT_SIZE  = 160;

typedef struct {
  BOOLEAN    Passed;
  CHAR8      Error[ERROR_TEXT_SIZE];    ///< first failed check
  UINTN      FittedWidth;
  UINTN      FittedHeight;
  UINTN      BitCount;
  UINTN      ImageSize;
  UINT32     Crc32;
  UINT64     GetImageMicroseconds;
} SCENARIO_RESULT;

typedef struct {
  EFI_STATUS                       Status;
  EFI_STATUS                       EndStatus;      ///< of the call that ends the enumeration
  UINTN                            ImageSize;
  UINT32                           Crc32;
  EFI_BADGING_DISPLAY_ATTRIBUTE    Attribute;
  UINTN                            CoordinateX;
  UINTN                            CoordinateY;
  UINT64                           Ticks;          ///< counter ticks of the call that delivers the image
  COST_COUNTERS                    CallStart;      ///< the probe's counters around that call
  COST_COUNTERS                    CallEnd;
  COST_SNAPSHOT                    Before;         ///< around the whole enumeration and the free
  COST_SNAPSHOT                    After;
} MEASURED_CALL;

//
// The performance counter's first and last values, whichever way it counts.
//
UINT64  mCounterFirst;
UINT64  mCounterLast;

/**
  Write one formatted line to the report channel. Every UINTN argument is
  passed as UINT64, which is what %lu and %lx take on every architecture.
**/
VOID
EFIAPI
Report (
  IN CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;
  CHAR8    Line[REPORT_LINE_SIZE];
  UINTN    Length;

  VA_START (Marker, Format);
  Length = AsciiVSPrint (Line, sizeof (Line) - 1, Format, Marker);
  VA_END (Marker);
  Line[Length] = '\n';
  WriteReportLine (Line, Length + 1);
}

/**
  Record the first failed check of a scenario; later ones add nothing.
**/
VOID
EFIAPI
Fail (
  IN OUT SCENARIO_RESULT  *Result,
  IN     CONST CHAR8      *Format,
  ...
  )
{
  VA_LIST  Marker;

  if (!Result->Passed) {
    return;
  }

  Result->Passed = FALSE;
  VA_START (Marker, Format);
  AsciiVSPrint (Result->Error, sizeof (Result->Error), Format, Marker);
  VA_END (Marker);
}

EFI_STATUS
SetGraphicsMode (
  IN EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop,
  IN UINT32                        Width,
  IN UINT32                        Height
  )
{
  EFI_STATUS                            Status;
  UINT32                                Mode;
  UINTN                                 InfoSize;
  EFI_GRAPHICS_OUTPUT_MODE_INFORMATION  *Info;
  BOOLEAN                               Match;

  for (Mode = 0; Mode < Gop->Mode->MaxMode; Mode++) {
    Status = Gop->QueryMode (Gop, Mode, &InfoSize, &Info);
    if (EFI_ERROR (Status)) {
      continue;
    }

    Match = (Info->HorizontalResolution == Width) && (Info->VerticalResolution == Height);
    FreePool (Info);
    if (Match) {
      return Gop->SetMode (Gop, Mode);
    }
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS
StoreBrand (
  IN CONST SCENARIO  *Scenario
  )
{
  EFI_STATUS  Status;
  UINT8       Brand;
  UINT32      Attributes;

  //
  // Delete first: a variable cannot be rewritten with other attributes.
  //
  Status = gRT->SetVariable (
                  const_cast<CHAR16 *>(mBrandVariableName),
                  &gBrandVariableGuid,
                  0,
                  0,
                  nullptr
                  );
  if (EFI_ERROR (Status) && (Status != EFI_NOT_FOUND)) {
    return Status;
  }

  if (Scenario->Storage == BrandAbsent) {
    return EFI_SUCCESS;
  }

  Attributes  = EFI_VARIABLE_BOOTSERVICE_ACCESS;
  Attributes |= (Scenario->Storage == BrandNonVolatile) ? EFI_VARIABLE_NON_VOLATILE : EFI_VARIABLE_RUNTIME_ACCESS;
  Brand       = Scenario->Brand;
  return gRT->SetVariable (
                const_cast<CHAR16 *>(mBrandVariableName),
                &gBrandVariableGuid,
                Attributes,
                sizeof (Brand),
                &Brand
                );
}

/**
  Check one delivered image against the screen it was fitted to.
**/
VOID
CheckImage (
  IN     UINT8            *ImageData,
  IN     UINTN            ImageSize,
  IN     UINTN            ScreenWidth,
  IN     UINTN            ScreenHeight,
  IN OUT SCENARIO_RESULT  *Result
  )
{
  BMP_IMAGE_HEADER  *Bmp;
  UINTN             Stride;

  if ((ImageData == nullptr) || (ImageSize < sizeof (BMP_IMAGE_HEADER))) {
    Fail (Result, "no-bmp size=%lu", static_cast<UINT64>(ImageSize));
    return;
  }

  Bmp                  = reinterpret_cast<BMP_IMAGE_HEADER *>(ImageData);
  Result->FittedWidth  = Bmp->PixelWidth;
  Result->FittedHeight = Bmp->PixelHeight;
  Result->BitCount     = Bmp->BitPerPixel;
  if ((Bmp->CharB != 'B') || (Bmp->CharM != 'M')) {
    Fail (Result, "not-bmp");
  }

  if ((Bmp->PixelWidth != 4 * ScreenWidth / 10) || (Bmp->PixelHeight != 4 * ScreenHeight / 10)) {
    Fail (Result, "fitted-size want=%lux%lu", static_cast<UINT64>(4 * ScreenWidth / 10), static_cast<UINT64>(4 * ScreenHeight / 10));
  }

  if (Bmp->BitPerPixel != 24) {
    Fail (Result, "depth=%u", Bmp->BitPerPixel);
  }

  Stride = (static_cast<UINTN>(Bmp->PixelWidth) * 3 + 3) & ~static_cast<UINTN>(3);
  if ((Bmp->ImageOffset < sizeof (BMP_IMAGE_HEADER)) ||
      (Bmp->Size != Bmp->ImageOffset + Stride * Bmp->PixelHeight))
  {
    Fail (Result, "bfSize=%u", Bmp->Size);
  }

  //
  // The buffer is the BMP itself, or a page when the BMP is smaller.
  //
  if ((Bmp->Size > ImageSize) || ((ImageSize != Bmp->Size) && (ImageSize != 4096))) {
    Fail (Result, "image-size=%lu bfSize=%u", static_cast<UINT64>(ImageSize), Bmp->Size);
  }
}

/**
  Draw a delivered BMP centred, as a boot manager does with the Center
  placement.
**/
EFI_STATUS
DrawCentred (
  IN EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop,
  IN UINT8                         *ImageData
  )
{
  EFI_STATUS                     Status;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  Black;
  EFI_GRAPHICS_OUTPUT_BLT_PIXEL  *Blt;
  UINTN                          BltSize;
  UINTN                          Width;
  UINTN                          Height;
  UINTN                          ScreenWidth;
  UINTN                          ScreenHeight;

  ScreenWidth  = Gop->Mode->Info->HorizontalResolution;
  ScreenHeight = Gop->Mode->Info->VerticalResolution;
  ZeroMem (&Black, sizeof (Black));
  Status = Gop->Blt (Gop, &Black, EfiBltVideoFill, 0, 0, 0, 0, ScreenWidth, ScreenHeight, 0);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Blt     = nullptr;
  BltSize = 0;
  Status  = TranslateBmpToGopBlt (
              ImageData,
              reinterpret_cast<BMP_IMAGE_HEADER *>(ImageData)->Size,
              &Blt,
              &BltSize,
              &Height,
              &Width
              );
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if ((Width > ScreenWidth) || (Height > ScreenHeight)) {
    FreePool (Blt);
    return EFI_BAD_BUFFER_SIZE;
  }

  Status = Gop->Blt (
                  Gop,
                  Blt,
                  EfiBltBufferToVideo,
                  0,
                  0,
                  (ScreenWidth - Width) / 2,
                  (ScreenHeight - Height) / 2,
                  Width,
                  Height,
                  Width * sizeof (EFI_GRAPHICS_OUTPUT_BLT_PIXEL)
                  );
  FreePool (Blt);
  return Status;
}

/**
  Let the host take its screenshot: announce the scenario and wait for the
  key press the host sends once the picture is taken.

  Under QEMU's -icount with sleep=off an idle guest's clock runs far ahead
  of the host's, so a timer cannot bound the wait; QEMU's RTC follows the
  host's clock, and the wait counts its seconds.
**/
VOID
WaitForHost (
  IN UINTN  Index
  )
{
  EFI_STATUS     Status;
  EFI_EVENT      Timer;
  EFI_EVENT      Events[2];
  UINTN          Signalled;
  EFI_INPUT_KEY  Key;
  EFI_TIME       Now;
  UINT8          LastSecond;
  UINTN          Seconds;
  UINTN          Polls;

  //
  // Drop keys pressed before this picture so they cannot release it early.
  //
  while (!EFI_ERROR (gST->ConIn->ReadKeyStroke (gST->ConIn, &Key))) {
  }

  Timer  = nullptr;
  Status = gBS->CreateEvent (EVT_TIMER, 0, nullptr, nullptr, &Timer);
  if (!EFI_ERROR (Status)) {
    Status = gBS->SetTimer (Timer, TimerPeriodic, CLOCK_POLL_100NS);
  }

  Report ("READY %lu", static_cast<UINT64>(Index));
  if (EFI_ERROR (Status)) {
    gBS->Stall (1000000);
    goto Done;
  }

  Events[0]  = gST->ConIn->WaitForKey;
  Events[1]  = Timer;
  LastSecond = 0xFF;
  Seconds    = 0;
  for (Polls = 0; ; Polls++) {
    Status = gBS->WaitForEvent (2, Events, &Signalled);
    if (!EFI_ERROR (Status) && (Signalled == 0)) {
      gST->ConIn->ReadKeyStroke (gST->ConIn, &Key);
      break;
    }

    if (EFI_ERROR (gRT->GetTime (&Now, nullptr))) {
      //
      // No clock: fall back on the guest's own time.
      //
      Seconds = DivU64x32 (MultU64x32 (Polls, CLOCK_POLL_100NS), 10000000);
    } else if (Now.Second != LastSecond) {
      Seconds   += (LastSecond == 0xFF) ? 0 : 1;
      LastSecond = Now.Second;
    }

    if (EFI_ERROR (Status) || (Seconds >= SCREENSHOT_TIMEOUT_SECONDS)) {
      Report ("TIMEOUT %lu", static_cast<UINT64>(Index));
      break;
    }
  }

Done:
  if (Timer != nullptr) {
    gBS->CloseEvent (Timer);
  }
}

/**
  Call GetImage as a boot manager does, from instance 0 until EFI_NOT_FOUND,
  freeing the image, between two snapshots of the cost probe.
**/
VOID
MeasureCall (
  IN  EFI_OEM_BADGING_PROTOCOL  *Badging,
  OUT MEASURED_CALL             *Call
  )
{
  UINT32                         Instance;
  EFI_BADGING_FORMAT             Format;
  UINT8                          *ImageData;
  UINTN                          EndSize;
  EFI_BADGING_DISPLAY_ATTRIBUTE  EndAttribute;
  UINTN                          EndX;
  UINTN                          EndY;
  UINT64                         Start;

  ZeroMem (Call, sizeof (*Call));
  TakeCostSnapshot (&Call->Before);

  Instance  = 0;
  ImageData = nullptr;
  ReadCostCounters (&Call->CallStart);
  Start        = GetPerformanceCounter ();
  Call->Status = Badging->GetImage (
                            Badging,
                            &Instance,
                            &Format,
                            &ImageData,
                            &Call->ImageSize,
                            &Call->Attribute,
                            &Call->CoordinateX,
                            &Call->CoordinateY
                            );
  Call->Ticks = CounterTicksSince (Start);
  ReadCostCounters (&Call->CallEnd);
  if (!EFI_ERROR (Call->Status) && (ImageData != nullptr)) {
    gBS->CalculateCrc32 (ImageData, Call->ImageSize, &Call->Crc32);
    FreePool (ImageData);
  }

  ImageData       = nullptr;
  Call->EndStatus = Badging->GetImage (
                               Badging,
                               &Instance,
                               &Format,
                               &ImageData,
                               &EndSize,
                               &EndAttribute,
                               &EndX,
                               &EndY
                               );
  if (!EFI_ERROR (Call->EndStatus) && (ImageData != nullptr)) {
    FreePool (ImageData);
  }

  TakeCostSnapshot (&Call->After);
}

/**
  Make the scenario's measured calls, report each, and check that each
  delivered what the first did.
**/
VOID
MeasureScenario (
  IN     UINTN                     Index,
  IN     EFI_OEM_BADGING_PROTOCOL  *Badging,
  OUT    MEASURED_CALL             *First,
  IN OUT SCENARIO_RESULT           *Result
  )
{
  MEASURED_CALL  Call;
  UINTN          Number;

  for (Number = 1; Number <= MEASURED_CALLS; Number++) {
    MeasureCall (Badging, &Call);
    Report (
      "COST %lu call=%lu status=%lx size=%lu crc32=%08x ns=%lu left=%ld fv2=%lu fv2_added=%ld read=%lu reads=%lu read_ns=%lu processed=%lu processed_bytes=%lu processed_ns=%lu memory_ns=%lu variable_ns=%lu map=%a",
      static_cast<UINT64>(Index),
      static_cast<UINT64>(Number),
      static_cast<UINT64>(Call.Status),
      static_cast<UINT64>(Call.ImageSize),
      Call.Crc32,
      GetTimeInNanoSecond (Call.Ticks),
      static_cast<INT64>(Call.Before.FreePages - Call.After.FreePages) * EFI_PAGE_SIZE,
      static_cast<UINT64>(Call.After.Fv2Handles),
      static_cast<INT64>(Call.After.Fv2Handles) - static_cast<INT64>(Call.Before.Fv2Handles),
      Call.CallEnd.BytesRead - Call.CallStart.BytesRead,
      Call.CallEnd.Reads - Call.CallStart.Reads,
      GetTimeInNanoSecond (Call.CallEnd.ReadTicks - Call.CallStart.ReadTicks),
      Call.CallEnd.VolumesProcessed - Call.CallStart.VolumesProcessed,
      Call.CallEnd.BytesProcessed - Call.CallStart.BytesProcessed,
      GetTimeInNanoSecond (Call.CallEnd.ProcessTicks - Call.CallStart.ProcessTicks),
      GetTimeInNanoSecond (Call.CallEnd.MemoryTicks - Call.CallStart.MemoryTicks),
      GetTimeInNanoSecond (Call.CallEnd.VariableTicks - Call.CallStart.VariableTicks),
      (Call.Before.MapValid && Call.After.MapValid) ? "ok" : "overflow"
      );
    if (Call.EndStatus != EFI_NOT_FOUND) {
      Fail (Result, "call %lu: enumeration not ended (%r)", static_cast<UINT64>(Number), Call.EndStatus);
    }

    if (Number == 1) {
      *First = Call;
    } else if ((Call.Status != First->Status) || (Call.ImageSize != First->ImageSize) ||
               (Call.Crc32 != First->Crc32) || (Call.Attribute != First->Attribute) ||
               (Call.CoordinateX != First->CoordinateX) || (Call.CoordinateY != First->CoordinateY))
    {
      Fail (
        Result,
        "call %lu differs from call 1: %r size=%lu crc32=%08x at %lu,%lu",
        static_cast<UINT64>(Number),
        Call.Status,
        static_cast<UINT64>(Call.ImageSize),
        Call.Crc32,
        static_cast<UINT64>(Call.CoordinateX),
        static_cast<UINT64>(Call.CoordinateY)
        );
    }
  }
}

VOID
RunScenario (
  IN  UINTN                         Index,
  IN  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop,
  IN  EFI_OEM_BADGING_PROTOCOL      *Badging,
  IN  CONST SCENARIO                *Scenario,
  OUT SCENARIO_RESULT               *Result
  )
{
  MEASURED_CALL                  First;
  EFI_STATUS                     Status;
  UINTN                          ScreenWidth;
  UINTN                          ScreenHeight;
  UINT32                         Instance;
  UINTN                          Images;
  UINTN                          Calls;
  EFI_BADGING_FORMAT             Format;
  EFI_BADGING_DISPLAY_ATTRIBUTE  Attribute;
  UINT8                          *ImageData;
  UINT8                          *Logo;
  UINTN                          ImageSize;
  UINTN                          CoordinateX;
  UINTN                          CoordinateY;
  UINT64                         Start;
  UINT64                         Ticks;

  ZeroMem (Result, sizeof (*Result));
  Result->Passed = TRUE;
  Logo           = nullptr;

  Status = SetGraphicsMode (Gop, Scenario->Width, Scenario->Height);
  if (EFI_ERROR (Status) ||
      (Gop->Mode->Info->HorizontalResolution != Scenario->Width) ||
      (Gop->Mode->Info->VerticalResolution != Scenario->Height))
  {
    Fail (Result, "set-mode %r", Status);
    return;
  }

  Status = StoreBrand (Scenario);
  if (EFI_ERROR (Status)) {
    Fail (Result, "set-variable %r", Status);
    return;
  }

  //
  // The driver measures these two modes as 850x750.
  //
  ScreenWidth  = Scenario->Width;
  ScreenHeight = Scenario->Height;
  if (((ScreenWidth == 1024) && (ScreenHeight == 768)) || ((ScreenWidth == 1280) && (ScreenHeight == 1024))) {
    ScreenWidth  = 850;
    ScreenHeight = 750;
  }

  MeasureScenario (Index, Badging, &First, Result);

  //
  // Enumerate as a boot manager does: from 0 until EFI_NOT_FOUND. A driver
  // that never ends the enumeration is stopped past the catalogue's size.
  //
  Instance = 0;
  Images   = 0;
  for (Calls = 0; Calls <= CATALOGUE_SIZE; Calls++) {
    ImageData   = nullptr;
    ImageSize   = 0;
    Format      = EfiBadgingFormatUnknown;
    Attribute   = EfiBadgingDisplayAttributeCustomized;
    CoordinateX = MAX_UINTN;
    CoordinateY = MAX_UINTN;
    Start       = GetPerformanceCounter ();
    Status      = Badging->GetImage (
                             Badging,
                             &Instance,
                             &Format,
                             &ImageData,
                             &ImageSize,
                             &Attribute,
                             &CoordinateX,
                             &CoordinateY
                             );
    Ticks = CounterTicksSince (Start);
    if (Status == EFI_NOT_FOUND) {
      break;
    }

    Images++;
    if (EFI_ERROR (Status)) {
      Fail (Result, "get-image %r", Status);
      break;
    }

    if (Images > 1) {
      Fail (Result, "second-image instance=%u", Instance);
      if (ImageData != nullptr) {
        FreePool (ImageData);
      }

      break;
    }

    Logo                         = ImageData;
    Result->ImageSize            = ImageSize;
    Result->GetImageMicroseconds = DivU64x32 (GetTimeInNanoSecond (Ticks), 1000);
    if (Instance != CATALOGUE_SIZE) {
      Fail (Result, "instance=%u", Instance);
    }

    if ((Format != EfiBadgingFormatBMP) || (Attribute != EfiBadgingDisplayAttributeCenter)) {
      Fail (Result, "format=%u attribute=%u", Format, Attribute);
    }

    if ((CoordinateX != 0) || (CoordinateY != 0)) {
      Fail (Result, "coordinates=%lu,%lu", static_cast<UINT64>(CoordinateX), static_cast<UINT64>(CoordinateY));
    }

    CheckImage (ImageData, ImageSize, ScreenWidth, ScreenHeight, Result);
  }

  if (Images == 0) {
    Fail (Result, "no-image");
  }

  if (Logo == nullptr) {
    return;
  }

  Result->Crc32 = 0;
  gBS->CalculateCrc32 (Logo, Result->ImageSize, &Result->Crc32);
  if ((First.Status != EFI_SUCCESS) || (First.ImageSize != Result->ImageSize) || (First.Crc32 != Result->Crc32)) {
    Fail (Result, "measured calls delivered %r size=%lu crc32=%08x", First.Status, static_cast<UINT64>(First.ImageSize), First.Crc32);
  }

  if (Result->BitCount == 24) {
    Status = DrawCentred (Gop, Logo);
    if (EFI_ERROR (Status)) {
      Fail (Result, "draw %r", Status);
    }
  }

  FreePool (Logo);
}

VOID
ReportScenario (
  IN UINTN                  Index,
  IN CONST SCENARIO         *Scenario,
  IN CONST SCENARIO_RESULT  *Result
  )
{
  CHAR8  Brand[8];

  if (Scenario->Storage == BrandAbsent) {
    AsciiStrCpyS (Brand, sizeof (Brand), "none");
  } else {
    AsciiSPrint (Brand, sizeof (Brand), "%u", Scenario->Brand);
  }

  Report (
    "SCENARIO %lu mode=%ux%u brand=%a storage=%a result=%a fitted=%lux%lu bits=%lu size=%lu crc32=%08x time_us=%lu%a%a",
    static_cast<UINT64>(Index),
    Scenario->Width,
    Scenario->Height,
    Brand,
    (Scenario->Storage == BrandAbsent) ? "none" : ((Scenario->Storage == BrandNonVolatile) ? "nv" : "rt"),
    Result->Passed ? "pass" : "fail",
    static_cast<UINT64>(Result->FittedWidth),
    static_cast<UINT64>(Result->FittedHeight),
    static_cast<UINT64>(Result->BitCount),
    static_cast<UINT64>(Result->ImageSize),
    Result->Crc32,
    Result->GetImageMicroseconds,
    Result->Passed ? "" : " error=",
    Result->Passed ? "" : Result->Error
    );
}
}

VOID
StartCounter (
  VOID
  )
{
  GetPerformanceCounterProperties (&mCounterFirst, &mCounterLast);
}

UINT64
CounterTicksSince (
  IN UINT64  Start
  )
{
  UINT64  Now;

  Now = GetPerformanceCounter ();
  if (mCounterLast >= mCounterFirst) {
    return (Now >= Start) ? Now - Start : (mCounterLast - Start) + (Now - mCounterFirst) + 1;
  }

  return (Now <= Start) ? Start - Now : (Start - mCounterLast) + (mCounterFirst - Now) + 1;
}

EFI_STATUS
EFIAPI
BadgingTestAppMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS                    Status;
  EFI_OEM_BADGING_PROTOCOL      *Badging;
  EFI_GRAPHICS_OUTPUT_PROTOCOL  *Gop;
  SCENARIO_RESULT               Result;
  UINTN                         Index;
  UINTN                         Passed;

  //
  // The boot manager arms a five-minute watchdog for the boot option; a slow
  // TCG run must not be reset halfway through.
  //
  gBS->SetWatchdogTimer (0, 0, 0, nullptr);
  StartCounter ();

  Status = gBS->LocateProtocol (&gEfiOemBadgingProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Badging));
  if (EFI_ERROR (Status)) {
    Report ("FATAL no EFI_OEM_BADGING_PROTOCOL (%r): the DXE dispatcher did not load the badging driver", Status);
    goto Done;
  }

  //
  // The console's graphics output, as a boot manager draws on it (with one
  // display ConSplitterDxe's, which passes modes and drawing on to it); the
  // driver measures the same one.
  //
  Status = EFI_NOT_FOUND;
  if (gST->ConsoleOutHandle != nullptr) {
    Status = gBS->HandleProtocol (gST->ConsoleOutHandle, &gEfiGraphicsOutputProtocolGuid, reinterpret_cast<VOID **>(&Gop));
  }

  if (EFI_ERROR (Status)) {
    Status = gBS->LocateProtocol (&gEfiGraphicsOutputProtocolGuid, nullptr, reinterpret_cast<VOID **>(&Gop));
  }

  if (EFI_ERROR (Status)) {
    Report ("FATAL no graphics output (%r)", Status);
    goto Done;
  }

  Status = StartCostProbe ();
  if (EFI_ERROR (Status)) {
    Report ("FATAL the cost probe did not start (%r)", Status);
    goto Done;
  }

  Report (
    "BEGIN scenarios=%lu calls=%lu counter_hz=%lu",
    static_cast<UINT64>(mScenarioCount),
    static_cast<UINT64>(MEASURED_CALLS),
    GetPerformanceCounterProperties (nullptr, nullptr)
    );
  Passed = 0;
  for (Index = 0; Index < mScenarioCount; Index++) {
    RunScenario (Index + 1, Gop, Badging, &mScenarios[Index], &Result);
    ReportScenario (Index + 1, &mScenarios[Index], &Result);
    if (Result.Passed) {
      Passed++;
    }

    WaitForHost (Index + 1);
  }

  Report ("END pass=%lu fail=%lu", static_cast<UINT64>(Passed), static_cast<UINT64>(mScenarioCount - Passed));

Done:
  gRT->ResetSystem (EfiResetShutdown, EFI_SUCCESS, 0, nullptr);
  return EFI_SUCCESS;
}
