// A plant's own data-exchange library, as qorhost's live mode meets it: the 31 functions only
// (no control interface exported), holding a few tags of its own from the moment it loads.
#include <cstdio>

#include "tests/data_library/foreign_tembrix3.cpp"

namespace {

struct PlantTag {
    const char* name;
    int32_t type;
    int32_t first;
    int32_t count;  // 0: a scalar
    double number;  // the value; an array's elements hold number, 2 * number, ...
    const char* text;
};

const PlantTag kPlantTags[] = {
    {"FLOW", SimTagWord, 0, 0, 120, nullptr},   {"LEVEL", SimTagDouble, 0, 0, 3.25, nullptr},
    {"STEP", SimTagByte, 0, 0, 7, nullptr},     {"BATCH", SimTagText, 0, 0, 0, "B-17"},
    {"TANK", SimTagDouble, 1, 4, 10.5, nullptr},
};

struct PlantTags {
    PlantTags() {
        for (const PlantTag& tag : kPlantTags) {
            SimDefineTag(tag.name, tag.type, tag.first, tag.count);
            for (int32_t i = 0; i < (tag.count == 0 ? 1 : tag.count); ++i) {
                SimValue value{};
                value.real = tag.number * (i + 1);
                value.bits = static_cast<uint32_t>(value.real);
                if (tag.text != nullptr) std::snprintf(value.text, sizeof value.text, "%s", tag.text);
                SimSetValue(tag.name, tag.first + i, &value);
            }
        }
    }
} plantTags;

}  // namespace
