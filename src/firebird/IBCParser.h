// IBCParser: the Firebird dialect of the SQL lexer.
//
// TIBCParser scans with the SQL lexer's rules and symbols, but with a keyword table that
// adds Firebird's and ISQL's words (codes 1000 to 1025, and DECLARE with the SQL code 108)
// and a clause list that knows PLAN, ROWS and FOR, so that the SQL rewriting routines stop
// a clause at them. The two tables are built at load and shared read-only.
#pragma once

#include <cstdint>

#include "core/CRParser.h"
#include "platform/Classes.h"

namespace kestro {

// The Firebird keyword codes (DECLARE keeps the code the SQL codes reserve for it).
constexpr int32_t lxDECLARE = 108;
constexpr int32_t lxALTER = 1000;
constexpr int32_t lxAUTODDL = 1001;
constexpr int32_t lxBATCH = 1002;
constexpr int32_t lxBLOCK = 1003;
constexpr int32_t lxCONNECT = 1004;
constexpr int32_t lxCREATE = 1005;
constexpr int32_t lxDATABASE = 1006;
constexpr int32_t lxDIALECT = 1007;
constexpr int32_t lxDROP = 1008;
constexpr int32_t lxFUNCTION = 1009;
constexpr int32_t lxGENERATOR = 1010;
constexpr int32_t lxGRANT = 1011;
constexpr int32_t lxNAMES = 1012;
constexpr int32_t lxPLAN = 1013;
constexpr int32_t lxPROCEDURE = 1014;
constexpr int32_t lxRECONNECT = 1015;
constexpr int32_t lxRETAIN = 1016;
constexpr int32_t lxREVOKE = 1017;
constexpr int32_t lxROWS = 1018;
constexpr int32_t lxSCHEMA = 1019;
constexpr int32_t lxSQL = 1020;
constexpr int32_t lxSTART = 1021;
constexpr int32_t lxTERM = 1022;
constexpr int32_t lxTRIGGER = 1023;
constexpr int32_t lxTYPE = 1024;
constexpr int32_t lxIN = 1025;

// The process-wide tables, built at load (nullptr before and after): the SQL keywords plus
// the Firebird words, sorted; and WHERE GROUP HAVING UNION PLAN ORDER ROWS FOR.
TLexemList* IBCKeywordLexems();
TClauseList* IBCClauseList();

class TIBCParser : public TSQLParser {
  KESTRO_CLASS_META(TIBCParser, TSQLParser, TSQLParserClass)
 public:
  TIBCParser() = default;

 protected:
  // The SQL lexer's set-up, then the Firebird keyword table and clause list and the
  // "/*" "*/" comment delimiters.
  void InitParser() override;
};

}  // namespace kestro
