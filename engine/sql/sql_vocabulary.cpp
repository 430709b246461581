/*
 * Holds the word tables of the SQL dialect and the searches that turn a word into an operator. The
 * function, statement and control tables pair a keyword with its operator, and their three lookups
 * share one binary search, so each of these tables must stay sorted in the order of
 * CompareTextIgnoreCase. The remaining lists carry names without operators, and no search here
 * reads them. All the data is constant, so the lookups share no changing state and need no setup
 * call.
 */
#include "engine/sql/sql_vocabulary.h"

#include "engine/foundation/data_types.h"
#include "engine/foundation/string_utils.h"

// The position is the character set number plus one: slot 0 is the fallback, ANSI (0) is in slot 1
// and Unicode (1) in slot 2. The extern declaration in the header gives this const array, like the
// others below, external linkage; without it the definition would be private to this file.
const std::array<std::u16string_view, 3> CharacterSetNames = {u"Unknown", u"ANSI", u"Unicode"};

// CASE, DEFAULT, DESCRIPTION, FIRST and FOR stand twice, and ENCODING stands
// between ENABLE and ELSE, as the published list has always had them.
const std::array<std::u16string_view, 284> ReservedWords = {
    u"ABORT", u"ABSOLUTE", u"ACTION", u"ADD", u"ADDRESS", u"AFTER", u"ALL", u"ALTER",
    u"ALWAYS", u"AND", u"ANSI", u"ANY", u"ARRAY", u"AS", u"ASENSITIVE", u"AT",
    u"ATTRIBUTES", u"AUTO", u"BACKUP", u"BACKUPS", u"BEFORE", u"BEGIN", u"BETWEEN",
    u"BLOCK", u"BOTH", u"BUFFER", u"BY", u"CALL", u"CARDINALITY", u"CASCADE", u"CASE",
    u"CASE", u"CATALOG", u"CATEGORY", u"CHECK", u"CLOSE", u"CODE", u"COLLATE",
    u"COLUMN", u"COMMIT", u"COMPARE", u"COMPRESSION", u"COMPUTED", u"CONSTRAINT",
    u"CONSTRAINTS", u"CONTAIN", u"CONTAINS", u"CONTENTS", u"COPY", u"CREATE", u"CURSOR",
    u"CURSOR_SENSITIVITY", u"DAILY", u"DATA", u"DATABASE", u"DATE", u"DAYS", u"DECLARE",
    u"DEFAULT", u"DEFAULT", u"DEFAULTS", u"DELETE", u"DELIMITED", u"DELIMITER", u"DESC",
    u"DESCENDING", u"DESCRIPTION", u"DESCRIPTION", u"DISABLE", u"DISCONNECT",
    u"DISTINCT", u"DO", u"DOES", u"DROP", u"ENABLE", u"ENCODING", u"ELSE", u"ELSEIF",
    u"EMPTY", u"ENCRYPTED", u"ENCRYPTION", u"END", u"ERROR", u"ESCAPE", u"EVERY",
    u"EXCEPT", u"EXCEPTION", u"EXCLUDE", u"EXCLUDING", u"EXECUTE", u"EXPORT",
    u"EXTERNAL", u"FETCH", u"FILE", u"FILES", u"FILTER", u"FINALLY", u"FIRST", u"FIRST",
    u"FLUSH", u"FOR", u"FOR", u"FOREIGN", u"FORMAT", u"FOURTH", u"FROM", u"FULL",
    u"FUNCTION", u"GENERATED", u"GENERATOR", u"GRANT", u"GROUP", u"HAVING", u"HEADERS",
    u"HOST", u"HOURLY", u"HOURS", u"IDENTITY", u"IF", u"IGNORE", u"IMMEDIATE",
    u"IMPORT", u"IN", u"INCLUDE", u"INCLUDING", u"INCREMENT", u"INDEX", u"INDEXED",
    u"INDEXES", u"INFORMATION", u"INNER", u"INOUT", u"INSENSITIVE", u"INSERT",
    u"INTERSECT", u"INTO", u"IS", u"ITERATE", u"JOB", u"JOBS", u"JOIN",
    u"JOINOPTIMIZECOSTS", u"KEEP", u"KEY", u"LAST", u"LEADING", u"LEAVE", u"LEFT",
    u"LENGTH", u"LIKE", u"LIST", u"LITERAL", u"LOAD", u"LOCAL", u"LOCK", u"LOG",
    u"LOOP", u"MAINTAIN", u"MEMORY", u"MESSAGE", u"MIGRATE", u"MIGRATOR", u"MINUTES",
    u"MISSING", u"MODULE", u"MONTHLY", u"MOVE", u"NAME", u"NEXT", u"NO",
    u"NOJOINOPTIMIZE", u"NONE", u"NOT", u"NULLABLE", u"OF", u"ON", u"ONCE", u"ONLY",
    u"OPEN", u"OPTIMIZE", u"OPTION", u"OR", u"ORDER", u"ORDERED", u"OUT", u"OUTER",
    u"PAGE", u"PASSWORD", u"PATH", u"PM", u"PORT", u"PREPARE", u"PRIMARY", u"PRIOR",
    u"PRIVILEGES", u"PROCEDURE", u"PROGRESS", u"PUBLISH", u"PUBLISHED", u"QUOTE",
    u"RAISE", u"RANGE", u"READONLY", u"READWRITE", u"REDEFINE", u"REFERENCES",
    u"REFRESH", u"RELATIVE", u"REMOTE", u"REMOVE", u"RENAME", u"REPAIR", u"REPEAT",
    u"RESET", u"RESTART", u"RESTORE", u"RESTRICT", u"RETRY", u"RETURN", u"RETURNS",
    u"REVOKE", u"RIGHT", u"ROLE", u"ROLLBACK", u"ROW", u"ROWS", u"RUN", u"SAVE",
    u"SCRIPT", u"SELECT", u"SENSITIVE", u"SERVER", u"SERVICE", u"SESSION", u"SET",
    u"SIGNATURE", u"SIZE", u"START", u"STATEMENT", u"STATISTICS", u"STATUS", u"STORE",
    u"STRUCTURE", u"TABLE", u"TABLES", u"TEMPORARY", u"TERM", u"TEXT", u"THEN",
    u"THIRD", u"TIMEOUT", u"TO", u"TRAILING", u"TRANSACTION", u"TRIGGER", u"TRIGGERS",
    u"TYPE", u"UNENCRYPTED", u"UNICODE", u"UNION", u"UNIQUE", u"UNPREPARE",
    u"UNPUBLISH", u"UNTIL", u"UPDATE", u"UPDATES", u"USE", u"USER", u"USING", u"UTC",
    u"VALUES", u"VERIFY", u"VERSION", u"VIEW", u"WEEKLY", u"WEEKS", u"WHEN", u"WHERE",
    u"WHILE", u"WITH", u"WITHOUT", u"WORD", u"WORK", u"XML",
};

// Keep the rows sorted and the array size equal to their number. Too many rows fail to compile,
// but too few leave blank entries at the end, out of order for the search. TABLE shares toSELECT
// with SELECT, so the operator alone does not tell which verb was written.
const std::array<TVODKeywordOperator, 32> StatementVerbs = {{
    {u"ALTER", toALTER},
    {u"BACKUP", toBACKUPDB},
    {u"COMPARE", toCOMPAREDB},
    {u"COPY", toCOPYFILE},
    {u"CREATE", toCREATE},
    {u"DELETE", toDELETE},
    {u"DISABLE", toDISABLE},
    {u"DISCONNECT", toDISCONNECTSESSION},
    {u"DROP", toDROP},
    {u"EMPTY", toEMPTYTABLE},
    {u"ENABLE", toENABLE},
    {u"EXPORT", toEXPORTTABLE},
    {u"GRANT", toGRANT},
    {u"IMPORT", toIMPORTTABLE},
    {u"INSERT", toINSERT},
    {u"LOAD", toLOADDBUPDATES},
    {u"MIGRATE", toMIGRATEDB},
    {u"OPTIMIZE", toOPTIMIZETABLE},
    {u"PUBLISH", toPUBLISH},
    {u"REMOVE", toREMOVESESSION},
    {u"RENAME", toRENAME},
    {u"REPAIR", toREPAIRTABLE},
    {u"RESET", toRESET},
    {u"RESTORE", toRESTOREDB},
    {u"REVOKE", toREVOKE},
    {u"SAVE", toSAVEDBUPDATES},
    {u"SELECT", toSELECT},
    {u"SET", toSETDYN},
    {u"TABLE", toSELECT},
    {u"UNPUBLISH", toUNPUBLISH},
    {u"UPDATE", toUPDATE},
    {u"VERIFY", toVERIFYTABLE},
}};

// Full statement names rather than single verbs, so one verb can cover several entries: SET stands
// in front of four different stores. The entries carry no operator, and LookupSorted cannot take
// this array.
const std::array<std::u16string_view, 65> StatementKinds = {
    u"ALTER DATABASE", u"ALTER FUNCTION", u"ALTER INDEX", u"ALTER JOB",
    u"ALTER MIGRATOR", u"ALTER MODULE", u"ALTER PROCEDURE", u"ALTER ROLE",
    u"ALTER STORE", u"ALTER TABLE", u"ALTER TEXT", u"ALTER TRIGGER", u"ALTER USER",
    u"ALTER VIEW", u"ALTER WORD", u"BACKUP DATABASE", u"COMPARE DATABASE", u"COPY FILE",
    u"CREATE", u"DELETE", u"DISABLE JOB", u"DISABLE TRIGGER",
    u"DISCONNECT SERVER SESSION", u"DROP DATABASE", u"DROP FUNCTION", u"DROP INDEX",
    u"DROP JOB", u"DROP MIGRATOR", u"DROP MODULE", u"DROP PROCEDURE", u"DROP ROLE",
    u"DROP STORE", u"DROP TABLE", u"DROP TEXT", u"DROP TRIGGER", u"DROP USER",
    u"DROP VIEW", u"DROP WORD", u"EMPTY TABLE", u"ENABLE JOB", u"ENABLE TRIGGER",
    u"EXPORT TABLE", u"GRANT", u"IMPORT TABLE", u"INSERT", u"LOAD UPDATES",
    u"MIGRATE DATABASE", u"OPTIMIZE TABLE", u"PUBLISH DATABASE",
    u"REMOVE SERVER SESSION", u"RENAME", u"REPAIR TABLE", u"RESET JOB",
    u"RESET SERVER SESSION STATISTICS", u"RESTORE DATABASE", u"REVOKE", u"SAVE UPDATES",
    u"SELECT", u"SET BACKUPS STORE", u"SET FILES STORE", u"SET INFORMATION STORE",
    u"SET UPDATES STORE", u"UNPUBLISH DATABASE", u"UPDATE", u"VERIFY TABLE",
};

// Some words here also stand in StatementVerbs with another operator: DELETE is toDELETECURSOR
// here and toDELETE there, and SET is toSET here and toSETDYN there. The same sorting rule
// applies.
const std::array<TVODKeywordOperator, 27> ControlKeywords = {{
    {u"ABORT", toABORT},
    {u"CALL", toCALL},
    {u"CASE", toCASE},
    {u"CLOSE", toCLOSE},
    {u"COMMIT", toCOMMIT},
    {u"DECLARE", toDECLARE},
    {u"DELETE", toDELETECURSOR},
    {u"EXECUTE", toEXECUTE},
    {u"FETCH", toFETCH},
    {u"IF", toIF},
    {u"INSERT", toINSERTCURSOR},
    {u"ITERATE", toITERATE},
    {u"LEAVE", toLEAVE},
    {u"LOOP", toLOOP},
    {u"OPEN", toOPEN},
    {u"PREPARE", toPREPARE},
    {u"RAISE", toRAISE},
    {u"REFRESH", toREFRESH},
    {u"REPEAT", toREPEAT},
    {u"RETRY", toRETRY},
    {u"ROLLBACK", toROLLBACK},
    {u"SET", toSET},
    {u"START", toSTARTTRANS},
    {u"UNPREPARE", toUNPREPARE},
    {u"UPDATE", toUPDATECURSOR},
    {u"USE", toUSEDB},
    {u"WHILE", toWHILE},
}};

// Synonyms are separate rows with the same operator, as with CHARACTER_LENGTH, CHAR_LENGTH and
// LENGTH for toLENGTH, so an operator cannot be turned back into the one name that was written.
// CHARACTER_LENGTH stands before CHAR_LENGTH because a capital A ranks below the underscore; a
// comparison that folded to lower case would need them the other way round. Some function
// operators, such as toSUMSQUARE and toUDF, have no row, so no word leads to them.
const std::array<TVODKeywordOperator, 88> FunctionNames = {{
    {u"ABORTED", toABORTED},
    {u"ABS", toABS},
    {u"ACOS", toACOS},
    {u"ALLTRIM", toTRIMBOTH},
    {u"ASIN", toASIN},
    {u"ATAN", toATAN},
    {u"ATAN2", toATAN2},
    {u"AVG", toAVG},
    {u"BOF", toBOF},
    {u"CARDINALITY", toCARDINALITY},
    {u"CASE", toICASE},
    {u"CAST", toCAST},
    {u"CEIL", toCEILING},
    {u"CEILING", toCEILING},
    {u"CHARACTER_LENGTH", toLENGTH},
    {u"CHAR_LENGTH", toLENGTH},
    {u"COALESCE", toCOALESCE},
    {u"COLUMNCOUNT", toCOLCOUNT},
    {u"COLUMNNAME", toCOLNAME},
    {u"CONCAT", toCONCAT},
    {u"COS", toCOS},
    {u"COT", toCOT},
    {u"COUNT", toCOUNT},
    {u"CURRENT_COMPUTER", toCURCOMPUTER},
    {u"CURRENT_DATABASE", toCURDATABASE},
    {u"CURRENT_DATE", toCURDATE},
    {u"CURRENT_GUID", toCURGUID},
    {u"CURRENT_TIME", toCURTIME},
    {u"CURRENT_TIMESTAMP", toCURTIMESTAMP},
    {u"CURRENT_USER", toCURUSER},
    {u"CURRENT_VERSION", toCURVERSION},
    {u"DEGREES", toDEGREES},
    {u"EOF", toEOF},
    {u"ERRORCODE", toERRORCODE},
    {u"ERRORMSG", toERRORMSG},
    {u"EXISTS", toEXISTS},
    {u"EXP", toEXP},
    {u"EXTRACT", toEXTRACT},
    {u"FLOOR", toFLOOR},
    {u"IF", toIIF},
    {u"IFNULL", toIFNULL},
    {u"INTRANSACTION", toINTRANS},
    {u"LASTIDENTITY", toLASTIDENTITY},
    {u"LCASE", toLOWER},
    {u"LEFT", toLEFT},
    {u"LENGTH", toLENGTH},
    {u"LIST", toLIST},
    {u"LN", toLOG},
    {u"LOADINGUPDATES", toLOADINGUPDATES},
    {u"LOG", toLOG},
    {u"LOG10", toLOG10},
    {u"LOWER", toLOWER},
    {u"LTRIM", toTRIMLEADING},
    {u"MAX", toMAX},
    {u"MIN", toMIN},
    {u"NULLIF", toNULLIF},
    {u"OCCURS", toOCCURS},
    {u"OPERATION", toOPERATION},
    {u"PI", toPI},
    {u"POS", toPOS},
    {u"POSITION", toPOS},
    {u"POWER", toPOWER},
    {u"QUOTEDSTR", toQUOTEDSTR},
    {u"RADIANS", toRADIANS},
    {u"RAND", toRAND},
    {u"REPEAT", toREPEATSTR},
    {u"REPLACE", toREPLACE},
    {u"RIGHT", toRIGHT},
    {u"ROUND", toROUND},
    {u"ROWCOUNT", toROWCOUNT},
    {u"ROWSAFFECTED", toROWSAFFECTED},
    {u"RTRIM", toTRIMTRAILING},
    {u"RUNSUM", toRUNSUM},
    {u"SENSITIVE", toSENSITIVE},
    {u"SIGN", toSIGN},
    {u"SIN", toSIN},
    {u"SQRT", toSQRT},
    {u"STDDEV", toSTDDEV},
    {u"STMTRESULT", toSTMTRESULT},
    {u"SUBSTR", toSUBSTRING},
    {u"SUBSTRING", toSUBSTRING},
    {u"SUM", toSUM},
    {u"TAN", toTAN},
    {u"TRIM", toTRIM},
    {u"TRUNC", toTRUNCATE},
    {u"TRUNCATE", toTRUNCATE},
    {u"UCASE", toUPPER},
    {u"UPPER", toUPPER},
}};

// Single words only, so a type name of two words such as DOUBLE PRECISION is covered by two
// entries.
const std::array<std::u16string_view, 35> TypeNames = {
    u"BIGINT", u"BINARY", u"BLOB", u"BOOL", u"BOOLEAN", u"BYTE", u"CHAR", u"CHARACTER",
    u"CLOB", u"DATE", u"DAY", u"DECIMAL", u"DOUBLE", u"FLOAT", u"GUID", u"HOUR", u"INT",
    u"INTEGER", u"INTERVAL", u"LARGE", u"MINUTE", u"MONTH", u"MSECOND", u"NUMERIC",
    u"OBJECT", u"PRECISION", u"SECOND", u"SMALLINT", u"TIME", u"TIMESTAMP", u"VARBYTE",
    u"VARCHAR", u"VARYING", u"WEEK", u"YEAR",
};

// In alphabetical order, so a position is not a truth value: FALSE is 0, NULL is 1 and TRUE is 2.
const std::array<std::u16string_view, 3> LiteralNames = {u"FALSE", u"NULL", u"TRUE"};

namespace {

// The table size is a template parameter, so one search serves arrays of different lengths and
// takes its upper bound from the type.
template <size_t N>
TVODTokenOperator LookupSorted(const std::array<TVODKeywordOperator, N>& Table, std::u16string_view Word) {
  // The word, if present, lies in the half-open range from Low up to but not including High.
  // Looking up IF among the 27 control keywords probes 13 (LOOP), 6 (DELETE), 10 (INSERT), 8
  // (FETCH) and then 9, which matches.
  size_t Low = 0;
  size_t High = N;
  while (Low < High) {
    // Rounding down keeps Mid below High, so the index stays inside the table.
    const size_t Mid = (Low + High) / 2;
    // The table's keyword is the first argument, so a negative result means the word sorts after
    // it. Swapping the arguments would send the search the wrong way.
    const int C = CompareTextIgnoreCase(Table[Mid].Keyword, Word);
    if (C == 0) return Table[Mid].Operator;
    if (C < 0) {
      // Mid is already ruled out. Setting Low to Mid instead would never end once the range is one
      // entry wide: with Low 8 and High 9, Mid stays 8.
      Low = Mid + 1;
    } else {
      // High is exclusive, so this drops Mid as well. Mid - 1 would skip an unchecked entry and
      // would wrap around at 0.
      High = Mid;
    }
  }
  // An unknown word ends here once the bounds meet. FROB among the 32 verbs probes 16, 8, 12, 10
  // and 11, leaving Low and High both at 12.
  return toNONE;
}

}  // namespace

// Some words are both functions and control keywords: REPEAT gives toREPEATSTR here and toREPEAT
// from LookupControlKeyword, just as IF gives toIIF or toIF. The caller has to choose the lookup
// by where the word stands.
TVODTokenOperator LookupFunctionName(std::u16string_view Word) { return LookupSorted(FunctionNames, Word); }
TVODTokenOperator LookupStatementVerb(std::u16string_view Word) { return LookupSorted(StatementVerbs, Word); }
TVODTokenOperator LookupControlKeyword(std::u16string_view Word) { return LookupSorted(ControlKeywords, Word); }

// The returned view points into string literals, so it stays valid for the whole run and nobody
// has to free it.
std::u16string_view SQLCharacterSetName(int32_t CharacterSet) {
  // The test also guards the index: a set number of 5 would otherwise read slot 6 of a three-entry
  // array.
  if (CharacterSet == kCharacterSetAnsi || CharacterSet == kCharacterSetUnicode)
    return CharacterSetNames[CharacterSet + 1];
  return CharacterSetNames[0];
}
