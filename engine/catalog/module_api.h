/* The interface between the engine and an external module library.
 *
 * A module library exports these functions by name, with C linkage and the
 * platform's default calling convention. Every function answers 1 (true) on
 * success and 0 (false) on failure; after a failure the engine asks
 * GetVODModuleErrorMsg for the text of the handle's last error.
 *
 * Texts are null-terminated. A library built for a Unicode configuration
 * takes and gives UTF-16 (VOD_UNICODE defined before this header is
 * included); one built for an ANSI configuration takes and gives bytes in
 * the configuration's ANSI code page. Both kinds use the same export names,
 * so one library serves one character set and says which through
 * ValidateVODModuleCharacterSet.
 *
 * Every function that hands back text or data follows the two-call rule:
 * the engine calls once with a null buffer and the length set to 0, the
 * library stores the length it needs (characters for text, bytes for data),
 * the engine makes a buffer of that length and calls again with it. A
 * library never writes more than the length it is given.
 *
 * Plain C, fixed-width types: a module may be written in any language that
 * can export C functions. */
#ifndef VOD_MODULE_API_H
#define VOD_MODULE_API_H

#include <stdint.h>
#ifndef __cplusplus
#include <uchar.h>
#endif

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t VODInteger;
typedef uint8_t VODBoolean; /* 0 false, anything else true */
typedef intptr_t VODHandle;

#ifdef VOD_UNICODE
typedef char16_t VODChar;
#else
typedef char VODChar;
#endif

/* Module types and character sets. */
#define VOD_MODULE_EXTERNAL_ROUTINES 100
#define VOD_MODULE_TEXT_FILTER 200
#define VOD_MODULE_WORD_GENERATOR 300
#define VOD_MODULE_MIGRATOR 400
#define VOD_CHARSET_ANSI 0
#define VOD_CHARSET_UNICODE 1

/* The engine's callback; Instance is the value the engine passed to
 * SetVODModuleCallbackFunction. The meaning of IDs and data is agreed
 * between the module and the application. */
typedef VODBoolean (*VODModuleCallback)(VODHandle Instance, VODInteger CallbackID, VODHandle Data,
                                        VODInteger* DataSize);

/* ----- every module */
typedef VODBoolean (*ValidateVODModuleFunc)(VODInteger TypeOfModule);
typedef VODBoolean (*ValidateVODModuleCharacterSetFunc)(VODInteger CharacterSet);
typedef VODBoolean (*SetVODModuleCallbackFunctionFunc)(VODHandle Instance, VODModuleCallback ModuleCallback);
typedef VODBoolean (*OpenVODModuleFunc)(VODHandle* ModuleHandle);
typedef VODBoolean (*GetVODModuleErrorMsgFunc)(VODHandle ModuleHandle, VODChar* ErrorMsg,
                                               VODInteger* ErrorMsgLength);
typedef VODBoolean (*CloseVODModuleFunc)(VODHandle ModuleHandle);

/* ----- external routines (100) */
typedef VODBoolean (*CallVODRoutineFunc)(VODHandle ModuleHandle, const VODChar* RoutineName, void* ParamData,
                                         VODInteger ParamDataSize);
typedef VODBoolean (*GetVODOutputParamsFunc)(VODHandle ModuleHandle, void* ParamData, VODInteger* ParamDataSize);

/* ----- text filters (200) */
typedef VODBoolean (*CallVODTextFilterFunc)(VODHandle ModuleHandle, const VODChar* TypeName, const VODChar* TextData,
                                            VODInteger TextLength);
typedef VODBoolean (*GetVODOutputTextFunc)(VODHandle ModuleHandle, VODChar* TextData, VODInteger* TextLength);

/* ----- word generators (300): the word buffer holds WordLength characters;
 * the library stores the word's length in ResultWordLength and advances
 * Position (from 1) past it; an empty word ends the text. */
typedef VODBoolean (*CallVODWordGeneratorFunc)(VODHandle ModuleHandle, VODInteger Collation, const VODChar* TextData,
                                               VODInteger TextLength, VODChar* WordData, VODInteger WordLength,
                                               VODInteger* ResultWordLength, VODInteger* Position,
                                               VODBoolean SearchWords);

/* ----- migrators (400) */
typedef VODBoolean (*GetVODParamsFunc)(VODHandle ModuleHandle, void* ParamData, VODInteger* ParamDataSize);
typedef VODBoolean (*SetVODParamsFunc)(VODHandle ModuleHandle, void* ParamData, VODInteger ParamDataSize);
/* Name lists are comma texts; GetVODObjectNames gives Name=Type entries. */
typedef VODBoolean (*GetVODNamesFunc)(VODHandle ModuleHandle, VODChar* Names, VODInteger* NamesLength);
typedef VODBoolean (*GetVODTableItemNamesFunc)(VODHandle ModuleHandle, const VODChar* TableName, VODChar* Names,
                                               VODInteger* NamesLength);
typedef VODBoolean (*GetVODCreateObjectStatementFunc)(VODHandle ModuleHandle, const VODChar* ObjectName,
                                                      const VODChar* ObjectType, VODBoolean PostCreate,
                                                      VODChar* Statement, VODInteger* StatementLength);
typedef VODBoolean (*GetVODCreateStatementFunc)(VODHandle ModuleHandle, const VODChar* Name, VODChar* Statement,
                                                VODInteger* StatementLength);
typedef VODBoolean (*GetVODCreateTableItemStatementFunc)(VODHandle ModuleHandle, const VODChar* TableName,
                                                         const VODChar* Name, VODChar* Statement,
                                                         VODInteger* StatementLength);
typedef VODBoolean (*GetVODRowsToInsertFunc)(VODHandle ModuleHandle, const VODChar* TableName,
                                             VODInteger* RowsToInsert);
typedef VODBoolean (*GetVODInsertStatementFunc)(VODHandle ModuleHandle, const VODChar* TableName,
                                                VODChar* Statement, VODInteger* StatementLength);

#ifdef __cplusplus
}
#endif

#endif /* VOD_MODULE_API_H */
