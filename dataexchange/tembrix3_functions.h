#pragma once

// The 31 functions of Tembrix3.dll, one line each. Everything else about them is derived
// from this table: the driver's declarations, the import library and the simulated
// library's exports (the build reads the lines below), the simulator, its call log's
// descriptions and the tests' ordinal names. Adding a function is one line here.
//
// X(ordinal, name, shape, value type, stack bytes)
//   shape:       the argument list, from TEMBRIX3_PARAMETERS_<shape> below;
//   value type:  what the function reads or writes (void: no value);
//   stack bytes: the arguments' stack size, the stdcall decoration name@bytes (checked
//                against the argument list where the functions are declared).
// Keep one line per function: the build scans them.
#define TEMBRIX3_FUNCTIONS(X)                              \
    X(4, ActivateTag, Activate, void, 4)                   \
    X(5, DeactivateTag, Deactivate, void, 4)               \
    X(6, ScanActiveTags, Scan, void, 0)                    \
    X(7, ReadTagFlags, ReadFlags, uint8_t, 16)             \
    X(8, WriteTagFlags, WriteFlags, uint8_t, 16)           \
    X(11, ReadTagLong, Read, int32_t, 8)                   \
    X(12, ReadTagShort, Read, int16_t, 8)                  \
    X(13, ReadTagDouble, Read, double, 8)                  \
    X(15, WriteTagLong, Write, int32_t, 8)                 \
    X(16, WriteTagShort, Write, int16_t, 8)                \
    X(17, WriteTagDouble, Write, double, 12)               \
    X(21, ReadArrayDouble, ReadArray, double, 20)          \
    X(22, ReadArrayLong, ReadArray, int32_t, 20)           \
    X(23, ReadArrayShort, ReadArray, int16_t, 20)          \
    X(24, ReadTagByte, Read, uint8_t, 8)                   \
    X(25, ReadTagWord, Read, uint16_t, 8)                  \
    X(26, ReadTagDword, Read, uint32_t, 8)                 \
    X(27, ReadArrayByte, ReadArray, uint8_t, 20)           \
    X(28, ReadArrayWord, ReadArray, uint16_t, 20)          \
    X(29, ReadArrayDword, ReadArray, uint32_t, 20)         \
    X(30, ReadTagText, ReadText, char, 16)                 \
    X(31, WriteArrayLong, WriteArray, int32_t, 20)         \
    X(32, WriteArrayShort, WriteArray, int16_t, 20)        \
    X(33, WriteTagByte, Write, uint8_t, 8)                 \
    X(34, WriteTagWord, Write, uint16_t, 8)                \
    X(35, WriteTagDword, Write, uint32_t, 8)               \
    X(36, WriteArrayByte, WriteArray, uint8_t, 20)         \
    X(37, WriteArrayWord, WriteArray, uint16_t, 20)        \
    X(38, WriteArrayDword, WriteArray, uint32_t, 20)       \
    X(39, WriteArrayDouble, WriteArray, double, 20)        \
    X(40, WriteTagText, WriteText, char, 12)

// The argument lists of the shapes; T is the function's value type.
// name: a NUL-terminated tag name. base: the name part of an array reference.
// count: element count; first, last: element indexes (the driver passes 1, idx, idx).
// 16- and 8-bit values travel by value in their 32-bit stack slot.
#define TEMBRIX3_PARAMETERS_Activate(T) (const char* name)
#define TEMBRIX3_PARAMETERS_Deactivate(T) (const char* name)
#define TEMBRIX3_PARAMETERS_Scan(T) ()
#define TEMBRIX3_PARAMETERS_ReadFlags(T) (const char* name, int32_t first, T* flags, int32_t count)
#define TEMBRIX3_PARAMETERS_WriteFlags(T) (const char* name, int32_t first, T* flags, int32_t count)
#define TEMBRIX3_PARAMETERS_Read(T) (const char* name, T* value)
#define TEMBRIX3_PARAMETERS_Write(T) (const char* name, T value)
// text: a buffer of capacity bytes; length receives the text's full length.
#define TEMBRIX3_PARAMETERS_ReadText(T) (const char* name, T* text, int32_t capacity, int32_t* length)
// length: the text's length without the NUL; no more than length bytes are read.
#define TEMBRIX3_PARAMETERS_WriteText(T) (const char* name, const T* text, int32_t length)
#define TEMBRIX3_PARAMETERS_ReadArray(T) (const char* base, T* values, int32_t count, int32_t first, int32_t last)
#define TEMBRIX3_PARAMETERS_WriteArray(T) (const char* base, T* values, int32_t count, int32_t first, int32_t last)
