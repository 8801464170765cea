// Headers with one field at a time at the extremes of its width, for the
// tables that hold every program to the same hostile headers: the 32-bit
// fields take 0, 7FFFFFFFh and 80000000h; the 16-bit ones 0, 7FFFh, 8000h and
// FFFFh; a tag takes the bytes of the 32-bit values.
#pragma once

#include <string>
#include <vector>

#include "wav_fixture.h"

struct FieldExtreme {
    std::string name;    // the field and the value, as in "RiffSizeAt7FFFFFFF"
    HeaderFields header; // the base with that one field changed
    // false: the header check does not look at the field, so the file
    // passes it; a tag is always looked at.
    bool checked;
};

// The number fields, the 32-bit ones first, each with all its values in turn.
std::vector<FieldExtreme> number_extremes(const HeaderFields& base);

std::vector<FieldExtreme> tag_extremes(const HeaderFields& base);
