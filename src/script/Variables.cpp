// The six variable stores.
#include <cstring>

#include "script/ScriptEngine.h"

// Keeps the script's variables in six flat arrays, three of integers and three of fixed-size text
// slots. AllocateVariableStores gives them their sizes and zeroes them; until then the lookups
// find nothing. The lookups return pointers straight into the arrays, so a pointer must not be
// kept across a later allocation or release.
std::vector<int32_t> gDI, gDG, gDT;
std::vector<char> gSI, gSG, gST;

namespace {

std::vector<int32_t>* IntStore(uint8_t store) {
    switch (store) {
        case STORE_DI: return &gDI;
        case STORE_DG: return &gDG;
        case STORE_DT: return &gDT;
        default: return nullptr;
    }
}

std::vector<char>* StrStore(uint8_t store) {
    switch (store) {
        case STORE_SI: return &gSI;
        case STORE_SG: return &gSG;
        case STORE_ST: return &gST;
        default: return nullptr;
    }
}

}  // namespace

void AllocateVariableStores(uint32_t di, uint32_t dg, uint32_t dt, uint32_t si, uint32_t sg, uint32_t st) {
    gDI.assign(di, 0);
    gDG.assign(dg, 0);
    gDT.assign(dt, 0);
    // Widened before multiplying, so a large count cannot overflow 32 bits.
    gSI.assign(static_cast<size_t>(si) * STR_VAR_SIZE, 0);
    gSG.assign(static_cast<size_t>(sg) * STR_VAR_SIZE, 0);
    gST.assign(static_cast<size_t>(st) * STR_VAR_SIZE, 0);
}

void FreeVariableStores() {
    gDI = {};
    gDG = {};
    gDT = {};
    gSI = {};
    gSG = {};
    gST = {};
}

uint32_t GetVarCount(uint8_t store) {
    if (auto* v = IntStore(store)) return static_cast<uint32_t>(v->size());
    if (auto* s = StrStore(store)) return static_cast<uint32_t>(s->size() / STR_VAR_SIZE);
    return 0;
}

int32_t* FindIntVar(uint8_t store, uint32_t index) {
    auto* v = IntStore(store);
    if (!v || index >= v->size()) return nullptr;
    return v->data() + index;
}

char* FindStrVar(uint8_t store, uint32_t index) {
    auto* s = StrStore(store);
    // The index counts slots, not bytes, so the bound is the byte size divided by STR_VAR_SIZE.
    if (!s || index >= s->size() / STR_VAR_SIZE) return nullptr;
    return s->data() + static_cast<size_t>(index) * STR_VAR_SIZE;
}

const char* GetVarStoreName(uint8_t store) {
    static const char* const kNames[] = {"DI", "DG", "DT", "SI", "SG", "ST"};
    // The store number indexes kNames directly, so the names must stay in the order of the STORE_
    // values.
    return store < 6 ? kNames[store] : "??";
}
