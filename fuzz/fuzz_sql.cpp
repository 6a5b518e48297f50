// SQL texts: the Firebird lexer over the whole text, the command's scan of parameters and
// macros, and the WHERE clause the rewrite finds.
#include "FuzzCommon.h"
#include "core/CRParser.h"
#include "firebird/IBCClassesCommand.h"
#include "firebird/IBCParser.h"

using namespace kestro;

void FuzzOne(const uint8_t* data, size_t size) {
  const std::string sql = fuzz::TextOf(data, size);
  fuzz::Attempt([&] {
    std::unique_ptr<TParser> parser = TIBCParser::StaticClass()->Create(sql);
    AnsiString lexem;
    for (int n = 0; n < 1 << 20 && parser->GetNext(lexem) != lcEnd; ++n) {
    }
  });
  fuzz::Attempt([&] { (void)GetWhereClause(sql, TIBCParser::StaticClass(), true, ""); });
  fuzz::Attempt([&] {
    TGDSCommand command;
    command.SetSQL(sql);
  });
}
