#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

// The fixed vocabulary of the engine's SQL dialect. The numeric values of
// both enumerations are compared across the parser, validater, builder and
// evaluator, and the builder and evaluator dispatch on contiguous operator
// ranges, so no value may move: append nothing in the middle.

// What a node of the token tree is (one byte).
enum TVODTokenType : uint8_t {
  ttNONE, ttARRAY, ttARRAYREF, ttARRAYELEMENTREF, ttAUTHORIZATION, ttBACKUP,
  ttBINARY, ttBLOCK, ttBLOCKCLAUSE, ttCLAUSE, ttCOLLATION, ttCOLLATIONREF,
  ttCOLUMN, ttCOLUMNREF, ttCONST, ttCONSTRAINT, ttCONTROL, ttCURSOR,
  ttCURSORREF, ttDATABASE, ttDATATYPE, ttDYNPARAM, ttDYNPARAMREF, ttDYNSTATEMENT,
  ttEXTBINARY, ttFILE, ttFUNCREF, ttFUNCTION, ttINDEX, ttJOB,
  ttJOIN, ttLINKEDCOLUMNREF, ttMIGRATOR, ttMODULE, ttPARAM, ttPARAMREF,
  ttPRIVILEGE, ttPROCEDURE, ttPROCREF, ttQUERY, ttROLE, ttROWCOLUMNREF,
  ttROWVALUE, ttROWVARIABLE, ttSCRIPT, ttSELECTCOLUMN, ttSELECTCOLUMNREF, ttSTATEMENT,
  ttSTATEMENTREF, ttSTORE, ttTABLE, ttTABLEREF, ttTEXTFILTER, ttTRIGGER,
  ttUNARY, ttUPDATES, ttUSER, ttVARIABLE, ttVARIABLEREF, ttVIEW,
  ttWORDGEN,
};

inline constexpr int kTokenTypeCount = 61;

// Which operator, function, clause option or statement a node stands for.
enum TVODTokenOperator : uint16_t {
  toNONE, toADD, toAND, toDIV, toEQ, toGE,
  toGT, toLE, toLT, toMOD, toMUL, toNE,
  toNEGATE, toNOT, toOR, toSUB, toSUBINTERVAL, toABORTED,
  toABS, toACOS, toASIN, toATAN, toATAN2, toAVG,
  toBOF, toCARDINALITY, toCASEOPTION, toCASERESULT, toCAST, toCEILING,
  toCOALESCE, toCOLCOUNT, toCOLNAME, toCONCAT, toCOS, toCOT,
  toCOUNT, toCURCOMPUTER, toCURDATABASE, toCURDATE, toCURGUID, toCURTIME,
  toCURTIMESTAMP, toCURUSER, toCURVERSION, toDEGREES, toEOF, toERRORCODE,
  toERRORMSG, toEXISTS, toEXP, toEXTRACT, toEXTRACTDAY, toEXTRACTDAYOFWEEK,
  toEXTRACTDAYOFYEAR, toEXTRACTHOUR, toEXTRACTMINUTE, toEXTRACTMONTH, toEXTRACTMSECOND, toEXTRACTSECOND,
  toEXTRACTWEEK, toEXTRACTYEAR, toFLOOR, toICASE, toIFNULL, toIIF,
  toINTRANS, toLASTIDENTITY, toLEFT, toLENGTH, toLIST, toLOADINGUPDATES,
  toLOG, toLOG10, toLOWER, toMAX, toMIN, toNULLIF,
  toOCCURS, toOPERATION, toPI, toPOS, toPOWER, toQUOTEDSTR,
  toRADIANS, toRAND, toREPEATSTR, toREPLACE, toRIGHT, toROUND,
  toROWCOUNT, toROWSAFFECTED, toRUNSUM, toSENSITIVE, toSIGN, toSIN,
  toSQRT, toSTDDEV, toSTMTRESULT, toSUBSTRING, toSUM, toSUMSQUARE,
  toTAN, toTRIM, toTRIMBOTH, toTRIMLEADING, toTRIMTRAILING, toTRUNCATE,
  toUDF, toUPPER, toBETWEEN, toCONTAINS, toCONTAINSANY, toIN,
  toISNOTNULL, toISNULL, toLIKE, toNOTBETWEEN, toNOTCONTAINS, toNOTCONTAINSANY,
  toNOTIN, toNOTLIKE, toALL, toASC, toCOLLATE, toCORRELATED,
  toCROSSJOIN, toDERIVED, toDESC, toDISTINCT, toEXCEPT, toEXCEPTALL,
  toINNERJOIN, toINTERSECT, toINTERSECTALL, toJOINOPTIMIZECOSTS, toLEFTOUTERJOIN, toNOJOINOPTIMIZE,
  toRANGE, toRIGHTOUTERJOIN, toUNION, toUNIONALL, toUNCORRELATED, toAFTERALL,
  toAFTERDELETE, toAFTERINSERT, toAFTERLOAD, toAFTERUPDATE, toBEFOREALL, toBEFOREDELETE,
  toBEFOREINSERT, toBEFORELOAD, toBEFOREUPDATE, toCASCADE, toCHECK, toCOMPUTED,
  toDEFAULT, toDEFAULTIDENTITY, toDROPDEFAULT, toERRORALL, toERRORDELETE, toERRORINSERT,
  toERRORLOAD, toERRORUPDATE, toFOREIGNKEY, toGENERATED, toIDENTITY, toIFOPTION,
  toIFRESULT, toINPUT, toINPUTOUTPUT, toMOVECOLUMN, toNAMED, toOUTPUT,
  toPRIMARYKEY, toRESTARTIDENTITY, toRESTRICT, toRESULT, toSETDESC, toSETDEFAULT,
  toSETNULL, toUNIQUE, toABORT, toCALL, toCASE, toCLOSE,
  toCOMMIT, toDECLARE, toDELETECURSOR, toEXECUTE, toEXECUTEIMMEDIATE, toFETCH,
  toFOR, toIF, toINSERTCURSOR, toITERATE, toLEAVE, toLOOP,
  toOPEN, toPREPARE, toRAISE, toREFRESH, toREPEAT, toRETRY,
  toRETURN, toROLLBACK, toSET, toSETLOGMSG, toSETPROGRESS, toSETSTATUSMSG,
  toSTARTTRANS, toUNPREPARE, toUPDATECURSOR, toUSEDB, toWHILE, toALTER,
  toBACKUPDB, toBACKUPSSTORE, toCOMPAREDB, toCOPYFILE, toCREATE, toDELETE,
  toDELETEFILE, toDISABLE, toDISCONNECTSESSION, toDROP, toEMPTYTABLE, toENABLE,
  toEXPORTTABLE, toFILESSTORE, toGRANT, toGRANTPRIVILEGES, toGRANTROLES, toIMPORTTABLE,
  toINFOCOLLATE, toINSERT, toLOADDBUPDATES, toMIGRATEDB, toOPTIMIZETABLE, toPUBLISH,
  toREMOVESESSION, toRENAME, toRENAMEFILE, toREPAIRTABLE, toRESET, toRESTOREDB,
  toREVOKE, toREVOKEPRIVILEGES, toREVOKEROLES, toSAVEDBUPDATES, toSELECT, toSETDYN,
  toSETMIGRATOR, toUNPUBLISH, toUPDATE, toUPDATESSTORE, toVERIFYTABLE,
};

inline constexpr int kTokenOperatorCount = 257;

// The contiguous operator ranges the later stages dispatch on.
inline constexpr bool IsOperatorOp(TVODTokenOperator Op) { return Op >= toADD && Op <= toSUBINTERVAL; }
inline constexpr bool IsFunctionOp(TVODTokenOperator Op) { return Op >= toABORTED && Op <= toUPPER; }
inline constexpr bool IsExtBinaryOp(TVODTokenOperator Op) { return Op >= toBETWEEN && Op <= toNOTLIKE; }
inline constexpr bool IsClauseOp(TVODTokenOperator Op) { return Op >= toALL && Op <= toUNCORRELATED; }
inline constexpr bool IsOptionOp(TVODTokenOperator Op) { return Op >= toAFTERALL && Op <= toUNIQUE; }
inline constexpr bool IsControlOp(TVODTokenOperator Op) { return Op >= toABORT && Op <= toWHILE; }
inline constexpr bool IsStatementOp(TVODTokenOperator Op) { return Op >= toALTER && Op <= toVERIFYTABLE; }
inline constexpr bool IsComparisonOp(TVODTokenOperator Op) {
  return Op == toEQ || Op == toNE || Op == toLT || Op == toLE || Op == toGT || Op == toGE;
}
inline constexpr bool IsAggregateOp(TVODTokenOperator Op) {
  return Op == toAVG || Op == toCOUNT || Op == toLIST || Op == toMAX || Op == toMIN ||
         Op == toRUNSUM || Op == toSTDDEV || Op == toSUM || Op == toSUMSQUARE;
}
inline constexpr bool IsTextSearchOp(TVODTokenOperator Op) {
  return Op == toCONTAINS || Op == toCONTAINSANY || Op == toNOTCONTAINS || Op == toNOTCONTAINSANY;
}

// What a caller lets the parser accept; option n is bit n of the set.
enum TVODParseOption : uint8_t {
  poAllowAggregates, poAllowAllColumns, poAllowParameters, poAllowOutParameters,
  poNoParameters, poAllowQueryParameters, poAllowQueries, poAllowDatabaseUse,
  poAllowExceptionHandling, poAllowDatabaseQualifier, poAllowSchemaQualifier,
  poAllowTableQualifier, poAllowCursorReturn, poColumnsRequired, poColumnsNotAllowed,
  poAllowDirection, poAllowDeclarations, poRequireLineTerm, poRequireReturn, poNoUDFs,
  poNoOrderBy, poRequireNamedBlock, poNoCollationRef, poAllowContains, poCheckEndRoutine,
  poAllowRetry, poAllowInto, poCheckForNotNull, poNoRange, poAllowRowValues,
  poForceRowValues, poConvertDynamic,
};

// A 32-bit set of parse options. The grammar passes changed copies down, so
// the set is a small value type with "with" and "without" forms.
class TVODParseOptions {
 public:
  constexpr TVODParseOptions() = default;
  constexpr TVODParseOptions(std::initializer_list<TVODParseOption> Options) {
    for (TVODParseOption O : Options) FBits |= Bit(O);
  }
  static constexpr TVODParseOptions FromBits(uint32_t Bits) {
    TVODParseOptions R;
    R.FBits = Bits;
    return R;
  }

  constexpr bool Has(TVODParseOption O) const { return (FBits & Bit(O)) != 0; }
  constexpr TVODParseOptions operator+(TVODParseOption O) const { return FromBits(FBits | Bit(O)); }
  constexpr TVODParseOptions operator-(TVODParseOption O) const { return FromBits(FBits & ~Bit(O)); }
  constexpr uint32_t Bits() const { return FBits; }
  constexpr bool operator==(const TVODParseOptions&) const = default;

 private:
  static constexpr uint32_t Bit(TVODParseOption O) { return uint32_t{1} << static_cast<unsigned>(O); }
  uint32_t FBits = 0;
};

// A keyword and the operator it stands for.
struct TVODKeywordOperator {
  std::u16string_view Keyword;
  TVODTokenOperator Operator;
};

// The keyword tables, each sorted ascending ignoring case where the engine
// searches it. The unconsulted ones are published constants of the language.
extern const std::array<std::u16string_view, 3> CharacterSetNames;
extern const std::array<std::u16string_view, 284> ReservedWords;
extern const std::array<TVODKeywordOperator, 32> StatementVerbs;
extern const std::array<std::u16string_view, 65> StatementKinds;
extern const std::array<TVODKeywordOperator, 27> ControlKeywords;
extern const std::array<TVODKeywordOperator, 88> FunctionNames;
extern const std::array<std::u16string_view, 35> TypeNames;
extern const std::array<std::u16string_view, 3> LiteralNames;

// Keyword lookups by binary search, ignoring case and trailing blanks;
// toNONE when the word is not in the table. Keywords are plain identifiers:
// callers never look up a quoted identifier or a string.
TVODTokenOperator LookupFunctionName(std::u16string_view Word);
TVODTokenOperator LookupStatementVerb(std::u16string_view Word);
TVODTokenOperator LookupControlKeyword(std::u16string_view Word);

// The name of engine character set n (0 ANSI, 1 Unicode), "Unknown" otherwise.
std::u16string_view SQLCharacterSetName(int32_t CharacterSet);
