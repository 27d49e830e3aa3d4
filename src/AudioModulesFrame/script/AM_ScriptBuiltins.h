#pragma once
// The 17 built-in functions of the script language. Each handler reads its float arguments from
// float registers A, A+1, A+2 and its int arguments from int registers B, B+1, B+2, and writes its
// result to float register A.

#include "AudioModulesFrame/script/AM_ScriptTypes.h"

constexpr int kScriptBuiltinCount = 17;

// 17 rows and a closing row without handler.
const ScriptFunctionInfo *scriptBuiltinTable();
// The row of that name, or none.
const ScriptFunctionInfo *findScriptBuiltin(const char *inName);
