/*
 * Resolves function names and owns two singly linked lists, the script's symbols and the accessors
 * made for it. New entries go in at the head, and deleting a head deletes its whole list, so
 * single entries must be unlinked before they are deleted. Script functions are reported through
 * one record that the next such look-up overwrites.
 */
#include "AudioModulesFrame/script/KeyWordMan.h"

#include <cstring>

#include "AudioModulesFrame/modules/AMM_ObjectMethod.h"
#include "AudioModulesFrame/script/AM_ScriptBuiltins.h"
#include "AudioModulesFrame/script/AM_ScriptContext.h"
#include "foundation/AM_STD.h"

KeyWordMan::KeyWordMan() : mySymbols(new AM_Symbol("main", 0)) {}

KeyWordMan::~KeyWordMan() {
    delete myAccessors; // an accessor deletes the rest of its list
    delete mySymbols;   // and so does a symbol
}

const ScriptFunctionInfo *KeyWordMan::findFunction(const char *inName) {
    AM_STD::debugLog("searching function '%s'\n", inName);
    if (const ScriptFunctionInfo *builtin = findScriptBuiltin(inName))
        return builtin;
    if (AM_Symbol *symbol = findSymbolInChain(mySymbols, inName)) {
        AM_STD::debugLog("found Symbol '%s'\n", inName);
        // Zeroing first ends the name with a zero byte and removes what a longer name left from an
        // earlier look-up.
        std::memset(&myFunctionInfo, 0, sizeof myFunctionInfo);
        // The record holds 31 characters of the name.
        std::memcpy(myFunctionInfo.name, symbol->name, strnlen(symbol->name, sizeof myFunctionInfo.name - 1));
        std::memcpy(myFunctionInfo.signature, symbol->signature, sizeof symbol->signature);
        myFunctionInfo.signatureLength = symbol->count;
        myFunctionInfo.handler = &AM_ScriptContext::callFunction;
        myFunctionInfo.symbol = symbol;
        return &myFunctionInfo;
    }
    AM_STD::debugLog("Not found... returning NULL\n");
    return nullptr;
}

void KeyWordMan::addAccessor(AMM_ObjectAccessor *inAccessor) {
    if (!inAccessor)
        return;
    inAccessor->nextAccessor = myAccessors;
    myAccessors = inAccessor;
}

void KeyWordMan::addSymbol(AM_Symbol *inSymbol) {
    if (!inSymbol)
        return;
    // The symbol's own next pointer is overwritten, so it must not bring a list of its own.
    inSymbol->next = mySymbols;
    mySymbols = inSymbol;
}

void KeyWordMan::removeSymbol(AM_Symbol *inSymbol) {
    // Walking the links instead of the symbols lets the head be unlinked like any other entry.
    for (AM_Symbol **link = &mySymbols; *link; link = &(*link)->next) {
        if (*link != inSymbol)
            continue;
        *link = inSymbol->next;
        inSymbol->next = nullptr; // a symbol deletes the rest of its list
        delete inSymbol;
        if (myFunctionInfo.symbol == inSymbol)
            std::memset(&myFunctionInfo, 0, sizeof myFunctionInfo);
        return;
    }
}

void KeyWordMan::clear() {
    delete myAccessors;
    myAccessors = nullptr;
    delete mySymbols;
    // Null heads keep the destructor from deleting the lists a second time.
    mySymbols = nullptr;
    myContext = nullptr;
}
