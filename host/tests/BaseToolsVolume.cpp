/** @file
  Firmware volumes made by EDK II's own BaseTools the way the platform build
  makes them: GenSec for each section, GenFfs for each file, GenFv from an
  inf like the one GenFds writes. The images are byte for byte what the
  driver meets in flash; FvWriterTest holds the in-process writer to them.

  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "BaseToolsVolume.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#ifndef BASETOOLS_BIN
  #error "BASETOOLS_BIN must name the folder holding GenSec, GenFfs and GenFv"
#endif

namespace {
// Ties a one-byte type code to the exact word a BaseTools command line takes for it. NameOf
// searches the tables built from it.
struct NAME {
  UINT8         Value;
  const char    *Name;
};

// These are the section types BuildFile can hand to GenSec through -s. A type without a row here
// fails the test before GenSec is started, so a new type needs its row first.
constexpr NAME  mSectionTypes[] = {
  { EFI_SECTION_PE32,                  "EFI_SECTION_PE32"                  },
  { EFI_SECTION_PIC,                   "EFI_SECTION_PIC"                   },
  { EFI_SECTION_TE,                    "EFI_SECTION_TE"                    },
  { EFI_SECTION_DXE_DEPEX,             "EFI_SECTION_DXE_DEPEX"             },
  { EFI_SECTION_COMPATIBILITY16,       "EFI_SECTION_COMPATIBILITY16"       },
  { EFI_SECTION_FIRMWARE_VOLUME_IMAGE, "EFI_SECTION_FIRMWARE_VOLUME_IMAGE" },
  { EFI_SECTION_RAW,                   "EFI_SECTION_RAW"                   },
  { EFI_SECTION_FREEFORM_SUBTYPE_GUID, "EFI_SECTION_FREEFORM_SUBTYPE_GUID" },
  { EFI_SECTION_PEI_DEPEX,             "EFI_SECTION_PEI_DEPEX"             },
  { EFI_SECTION_SMM_DEPEX,             "EFI_SECTION_SMM_DEPEX"             },
};

// The words GenFfs takes through -t. RAW needs its row although BuildFile treats it separately,
// since the type is looked up before that branch is chosen.
constexpr NAME  mFileTypes[] = {
  { EFI_FV_FILETYPE_RAW,                   "EFI_FV_FILETYPE_RAW"                   },
  { EFI_FV_FILETYPE_FREEFORM,              "EFI_FV_FILETYPE_FREEFORM"              },
  { EFI_FV_FILETYPE_SECURITY_CORE,         "EFI_FV_FILETYPE_SECURITY_CORE"         },
  { EFI_FV_FILETYPE_PEI_CORE,              "EFI_FV_FILETYPE_PEI_CORE"              },
  { EFI_FV_FILETYPE_DXE_CORE,              "EFI_FV_FILETYPE_DXE_CORE"              },
  { EFI_FV_FILETYPE_PEIM,                  "EFI_FV_FILETYPE_PEIM"                  },
  { EFI_FV_FILETYPE_DRIVER,                "EFI_FV_FILETYPE_DRIVER"                },
  { EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER,  "EFI_FV_FILETYPE_COMBINED_PEIM_DRIVER"  },
  { EFI_FV_FILETYPE_APPLICATION,           "EFI_FV_FILETYPE_APPLICATION"           },
  { EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE, "EFI_FV_FILETYPE_FIRMWARE_VOLUME_IMAGE" },
};

//
// Volumes are laid out in 4 KiB blocks, as flash volumes are.
//
constexpr UINT32  BLOCK_SIZE = 0x1000;

// Scans the table from the start and returns the string literal of the first match, so the caller
// frees nothing. An unknown value gives null, which BuildFile must test before it appends the name
// to a command.
const char *
NameOf (
  const NAME  *Table,
  size_t      Count,
  UINT8       Value
  )
{
  for (size_t Index = 0; Index < Count; Index++) {
    if (Table[Index].Value == Value) {
      return Table[Index].Name;
    }
  }

  return nullptr;
}

std::string
GuidText (
  const EFI_GUID  &Guid
  )
{
  // The text takes 32 hex digits, 4 dashes and the terminator, 37 bytes in all, so it fits without
  // being cut.
  char  Text[40];

  // The zero padding keeps every field at full width: a Data2 of 0xBAD becomes 0BAD. The result
  // holds only hex digits and dashes, which is why callers put it on a command line without
  // Quoted.
  std::snprintf (
    Text,
    sizeof (Text),
    "%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X",
    Guid.Data1,
    Guid.Data2,
    Guid.Data3,
    Guid.Data4[0],
    Guid.Data4[1],
    Guid.Data4[2],
    Guid.Data4[3],
    Guid.Data4[4],
    Guid.Data4[5],
    Guid.Data4[6],
    Guid.Data4[7]
    );
  return Text;
}

// Makes one shell word of any text, so that spaces or dollar signs in a path reach the tool
// unchanged.
std::string
Quoted (
  const std::string  &Text
  )
{
  std::string  Result;

  Result = "'";
  for (char Character : Text) {
    if (Character == '\'') {
      // Nothing can be escaped inside single quotes, so the quote is closed, an escaped one is
      // added and the quoting reopens: a'b becomes 'a'\''b'.
      Result += "'\\''";
    } else {
      Result += Character;
    }
  }

  return Result + "'";
}

// "8", "4K", "1M": how GenFv names an alignment.
std::string
AlignmentText (
  UINT32  Alignment
  )
{
  // The larger unit is tried first, or 0x100000 would come out as 1024K instead of 1M. The shifts
  // drop any remainder, which loses nothing for the powers of two the caller lets through: 0x1000
  // >> 10 gives 4K, and 512 stays 512.
  if (Alignment >= 0x100000) {
    return std::to_string (Alignment >> 20) + "M";
  }

  if (Alignment >= 0x400) {
    return std::to_string (Alignment >> 10) + "K";
  }

  return std::to_string (Alignment);
}

bool
WriteFile (
  const std::filesystem::path  &Path,
  const void                   *Data,
  size_t                       Size
  )
{
  std::ofstream  Out (Path, std::ios::binary);

  Out.write (static_cast<const char *>(Data), static_cast<std::streamsize>(Size));
  return static_cast<bool>(Out);
}

// A scratch folder that goes away with the builder.
class SCRATCH {
public:
  SCRATCH (
    )
  {
    std::string  Template;

    Template = (std::filesystem::temp_directory_path () / "fakefv.XXXXXX").string ();
    // mkdtemp replaces the six X characters in place, hence the writable string. On failure mPath
    // stays empty, which is what Ok reports and what keeps the destructor from removing anything.
    if (mkdtemp (&Template[0]) != nullptr) {
      mPath = Template;
    }
  }

  ~SCRATCH (
    )
  {
    std::error_code  Error;

    if (!mPath.empty ()) {
      // The overload taking an error code reports a failed removal there instead of throwing a
      // filesystem error out of the destructor.
      std::filesystem::remove_all (mPath, Error);
    }
  }

  // A copy would share the folder, and the first of the two to be destroyed would delete it under
  // the other.
  SCRATCH (const SCRATCH &)            = delete;
  SCRATCH &operator= (const SCRATCH &) = delete;

  bool
  Ok (
    ) const
  {
    return !mPath.empty ();
  }

  std::filesystem::path
  operator/ (
    const std::string  &Name
    ) const
  {
    return mPath / Name;
  }

  // Run a BaseTools program; a failure fails the test with its output.
  bool
  Run (
    const std::string  &Tool,
    const std::string  &Arguments
    ) const
  {
    std::string  Command;
    std::string  Output;
    FILE         *Pipe;
    char         Chunk[512];
    size_t       Read;
    int          Status;

    // The tool's path is quoted here, but Arguments goes to the shell as it is, so callers quote
    // each path in it. 2>&1 brings error messages into the same pipe as normal output, for the
    // failure report.
    Command = Quoted (std::string (BASETOOLS_BIN) + "/" + Tool) + " " + Arguments + " 2>&1";
    Pipe    = popen (Command.c_str (), "r");
    if (Pipe == nullptr) {
      ADD_FAILURE () << "cannot run " << Command;
      return false;
    }

    // Reading to the end before pclose lets the tool finish: one that filled the pipe with nobody
    // reading would block, and pclose would wait for it.
    while ((Read = std::fread (Chunk, 1, sizeof (Chunk), Pipe)) > 0) {
      Output.append (Chunk, Read);
    }

    Status = pclose (Pipe);
    // pclose gives a wait status rather than the bare exit code, so on Linux a tool that exits
    // with 1 is reported as 256. Zero means a normal exit with code 0.
    if (Status != 0) {
      ADD_FAILURE () << Tool << " failed (status " << Status << "): " << Command << "\n" << Output;
      return false;
    }

    return true;
  }

private:
  std::filesystem::path  mPath;
};

// Turns one file description into an .ffs file in the scratch folder and passes its path back
// through Ffs, which is meaningful only when the result is true. Stem must differ for each file of
// a volume, since they share the folder: file0 with two sections leaves file0_0.bin,
// file0_0.bin.sec, file0_1.bin, file0_1.bin.sec and file0.ffs.
bool
BuildFile (
  const SCRATCH      &Scratch,
  const FV_FILE      &File,
  const std::string  &Stem,
  std::string        *Ffs
  )
{
  const char   *FileType;
  const char   *SectionType;
  std::string  Inputs;
  std::string  Input;
  std::string  Options;

  FileType = NameOf (mFileTypes, sizeof (mFileTypes) / sizeof (mFileTypes[0]), File.Type);
  if (FileType == nullptr) {
    ADD_FAILURE () << "BaseToolsFirmwareVolume: file type " << static_cast<int>(File.Type) << " is not supported";
    return false;
  }

  if (File.Type == EFI_FV_FILETYPE_RAW) {
    //
    // A RAW file's data are its one input, taken as they are.
    //
    Input = (Scratch / (Stem + ".raw")).string ();
    if (!WriteFile (Input, File.Raw.data (), File.Raw.size ())) {
      ADD_FAILURE () << "cannot write " << Input;
      return false;
    }

    Inputs = " -i " + Quoted (Input);
  } else {
    // Each section passes through GenSec on its own, and its output is appended to Inputs in index
    // order, so GenFfs receives the sections in the order of File.Sections.
    for (size_t Index = 0; Index < File.Sections.size (); Index++) {
      const FV_SECTION  &Section = File.Sections[Index];

      SectionType = NameOf (mSectionTypes, sizeof (mSectionTypes) / sizeof (mSectionTypes[0]), Section.Type);
      if (SectionType == nullptr) {
        ADD_FAILURE () << "BaseToolsFirmwareVolume: section type " << static_cast<int>(Section.Type) << " is not supported";
        return false;
      }

      Input = (Scratch / (Stem + "_" + std::to_string (Index) + ".bin")).string ();
      if (!WriteFile (Input, Section.Data.data (), Section.Data.size ())) {
        ADD_FAILURE () << "cannot write " << Input;
        return false;
      }

      Options = std::string ("-s ") + SectionType;
      // Only this section type carries a GUID of its own in its header, so SubtypeGuid is ignored
      // for the others.
      if (Section.Type == EFI_SECTION_FREEFORM_SUBTYPE_GUID) {
        Options += " -g " + GuidText (Section.SubtypeGuid);
      }

      if (!Scratch.Run ("GenSec", Options + " -o " + Quoted (Input + ".sec") + " " + Quoted (Input))) {
        return false;
      }

      Inputs += " -i " + Quoted (Input + ".sec");
    }
  }

  *Ffs = (Scratch / (Stem + ".ffs")).string ();
  return Scratch.Run (
                   "GenFfs",
                   std::string ("-t ") + FileType + " -g " + GuidText (File.Name) + " -o " + Quoted (*Ffs) + Inputs
                   );
}
}

// Checks the options, writes the inf while building each file, then runs GenFv over it and reads
// the volume back. Any failure on the way is recorded with ADD_FAILURE, which does not stop the
// test, and gives an empty vector, so callers must be ready for one.
std::vector<uint8_t>
BaseToolsFirmwareVolume (
  const std::vector<FV_FILE>  &Files,
  const FV_OPTIONS            &Options
  )
{
  // The folder lives until this function returns, which covers every tool run and the final read.
  SCRATCH                Scratch;
  std::ostringstream     Inf;
  std::string            Ffs;
  std::filesystem::path  Output;
  std::filesystem::path  InfPath;
  std::filesystem::path  ExtPath;
  uint8_t                Ext[sizeof (EFI_GUID) + sizeof (UINT32)];
  UINT32                 ExtSize;

  if (!Scratch.Ok ()) {
    ADD_FAILURE () << "BaseToolsFirmwareVolume: no temporary folder";
    return { };
  }

  // Zero needs its own test because 0 & (0 - 1) is 0 and would pass as a power of two. A value
  // such as 24 is caught by the second: 24 & 23 is 16.
  if ((Options.Alignment == 0) || ((Options.Alignment & (Options.Alignment - 1)) != 0)) {
    ADD_FAILURE () << "BaseToolsFirmwareVolume: alignment " << Options.Alignment << " is not a power of two";
    return { };
  }

  //
  // The inf GenFds writes for an FDF [FV] section: block size, the
  // attributes the platform's volumes carry, the alignment, then the files.
  //
  Inf << "[options]\n";
  // The block size is written as 0x1000. std::hex stays in force on a stream until changed, so
  // std::dec puts it back for whatever follows.
  Inf << "EFI_BLOCK_SIZE = 0x" << std::hex << std::uppercase << BLOCK_SIZE << std::dec << "\n";
  Inf << "[attributes]\n";
  Inf << "EFI_ERASE_POLARITY = 1\n";
  Inf << "EFI_MEMORY_MAPPED = TRUE\n";
  Inf << "EFI_STICKY_WRITE = TRUE\n";
  Inf << "EFI_LOCK_CAP = TRUE\n";
  Inf << "EFI_LOCK_STATUS = TRUE\n";
  Inf << "EFI_WRITE_DISABLED_CAP = TRUE\n";
  Inf << "EFI_WRITE_ENABLED_CAP = TRUE\n";
  Inf << "EFI_WRITE_STATUS = TRUE\n";
  Inf << "EFI_WRITE_LOCK_CAP = TRUE\n";
  Inf << "EFI_WRITE_LOCK_STATUS = TRUE\n";
  Inf << "EFI_READ_DISABLED_CAP = TRUE\n";
  Inf << "EFI_READ_ENABLED_CAP = TRUE\n";
  Inf << "EFI_READ_STATUS = " << (Options.ReadStatus ? "TRUE" : "FALSE") << "\n";
  Inf << "EFI_READ_LOCK_CAP = TRUE\n";
  Inf << "EFI_READ_LOCK_STATUS = TRUE\n";
  Inf << "EFI_FVB2_ALIGNMENT_" << AlignmentText (Options.Alignment) << " = TRUE\n";
  if (Options.NameGuid) {
    //
    // As GenFds does for FvNameGuid: an extended header file holding the
    // name and the header's size.
    //
    ExtSize = sizeof (Ext);
    std::memcpy (Ext, &Options.Name, sizeof (EFI_GUID));
    // The size counts the whole header, itself included: 16 bytes of GUID and 4 of size make 20.
    std::memcpy (Ext + sizeof (EFI_GUID), &ExtSize, sizeof (ExtSize));
    ExtPath = Scratch / "fv.ext";
    if (!WriteFile (ExtPath, Ext, sizeof (Ext))) {
      ADD_FAILURE () << "cannot write " << ExtPath;
      return { };
    }

    // This path and those of the files stand unquoted, unlike the ones on command lines, because
    // the inf does not pass through the shell.
    Inf << "EFI_FV_EXT_HEADER_FILE_NAME = " << ExtPath.string () << "\n";
  }

  Inf << "[files]\n";
  // The index gives each file its own stem, and the inf lists the files in the order of the
  // vector. The first one that cannot be built ends the whole volume.
  for (size_t Index = 0; Index < Files.size (); Index++) {
    if (!BuildFile (Scratch, Files[Index], "file" + std::to_string (Index), &Ffs)) {
      return { };
    }

    Inf << "EFI_FILE_NAME = " << Ffs << "\n";
  }

  InfPath = Scratch / "fv.inf";
  Output  = Scratch / "fv.fv";
  if (!WriteFile (InfPath, Inf.str ().data (), Inf.str ().size ())) {
    ADD_FAILURE () << "cannot write " << InfPath;
    return { };
  }

  if (!Scratch.Run ("GenFv", "-i " + Quoted (InfPath.string ()) + " -o " + Quoted (Output.string ()))) {
    return { };
  }

  std::ifstream  In (Output, std::ios::binary);

  // The bytes are copied into the vector before the locals are destroyed, so the result outlives
  // the scratch folder.
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}
