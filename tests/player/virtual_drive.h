// A generated disc in the virtual drive of libzubdae.so, as the tests of the player's parts use
// it: the layout is written as a cue sheet (its .bin beside it) and loaded as the drive's image.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "player/cdda_library.h"
#include "tools/mkdisc/disc_image.h"

inline ::testing::AssertionResult InsertDiscImage(const std::string& cue,
                                                  const discimage::DiscLayout& layout) {
  std::string error;
  if (!discimage::WriteCueBin(cue, layout, &error)) return ::testing::AssertionFailure() << error;
  const CddaLibraryPtr library = LoadCddaLibrary();
  if (!library) return ::testing::AssertionFailure() << "libzubdae.so did not load";
  if (const int result = library->LoadImage(cue.c_str()); result != 0)
    return ::testing::AssertionFailure() << "the image did not load: " << result;
  return ::testing::AssertionSuccess();
}
