#include "python/PythonModuleInfo.h"

#include "platform/StrUtils.h"
#include "platform/Units.h"

namespace kestro {

namespace {

#define CRLF "\r\n"

// The project's web address; the product path follows it.
constexpr const char* HomePageAddress = "https://kestro.example.org/";

AnsiString module_doc_text;
AnsiString connect_doc_text;
TFormatSettings module_format_settings;

void InitModuleTexts() {
  // The module's settings, installed as the process's defaults: every formatting with
  // default settings in the process uses them from now on.
  module_format_settings = DefaultFormatSettings();
  module_format_settings.ThousandSeparator = ' ';
  module_format_settings.DecimalSeparator = '.';
  module_format_settings.DateSeparator = '-';
  module_format_settings.ShortDateFormat = "yyyy-mm-dd";
  module_format_settings.TimeSeparator = ':';
  module_format_settings.LongTimeFormat = "hh:mm:ss";
  DefaultFormatSettings() = module_format_settings;

  module_doc_text =
      "Lumora for Firebird is a connectivity solution for accessing" CRLF
      "Firebird databases from Python applications. It fully implements the Python DB" CRLF
      "API 2.0 specification. The connector is distributed as a wheel package" CRLF
      "for Windows, macOS, and Linux." CRLF
      CRLF
      "Secure communication" CRLF
      CRLF
      "    The connector supports the Over-the-Wire (OTW) encryption feature of Firebird" CRLF
      "    to encrypt data during the transmission process.";
  connect_doc_text =
      "Creates a new connection to the database." CRLF
      CRLF
      "SYNTAX" CRLF
      "    connect(connection string|connection parameters)" CRLF
      CRLF
      "ARGUMENTS" CRLF
      "    `connection string`: a string of the form \"parameter=value;parameter=value\"." CRLF
      "    `connection parameters`: the same parameters given as named arguments." CRLF
      CRLF
      "CONNECTION PARAMETERS" CRLF
      "    Server: the name or address of the server." CRLF
      "    Port: the port number of the server (default 3050)." CRLF
      "    UserId: the user name." CRLF
      "    Password: the user's password." CRLF
      "    Database: the path or alias of the database." CRLF
      "    ClientLibrary: the file of the Firebird client library." CRLF
      "    PoolId: the identifier of the connection pool to take the connection from." CRLF
      "    DisablePooling: True or False (default False); True opens the connection" CRLF
      "        outside the connection pool." CRLF
      CRLF
      "RETURN VALUE" CRLF
      "    A `connection` object.";
}

void FinalizeModuleTexts() {
  module_doc_text.clear();
  connect_doc_text.clear();
}

}  // namespace

// The module's settings come before the type registry reads its date and time formats.
KESTRO_UNIT("PythonModuleInfo", uoPythonModuleInfo, InitModuleTexts, FinalizeModuleTexts);

const AnsiString& ModuleDocText() { return module_doc_text; }
const AnsiString& ConnectDocText() { return connect_doc_text; }
const TFormatSettings& ModuleFormatSettings() { return module_format_settings; }

// ---- Module information --------------------------------------------------------------------

AnsiString TPythonModuleInfoMeta::GetModuleName() const { return AnsiString(); }
AnsiString TPythonModuleInfoMeta::GetPackageName() const { return AnsiString(); }
AnsiString TPythonModuleInfoMeta::GetDatabaseName() const { return AnsiString(); }
AnsiString TPythonModuleInfoMeta::GetVersion() const { return AnsiString(); }

AnsiString TPythonModuleInfoMeta::GetQualifiedModuleName() const {
  const AnsiString package = GetPackageName();
  return package.empty() ? GetModuleName() : package + "." + GetModuleName();
}

AnsiString TPythonModuleInfoMeta::GetDatabaseKey() const {
  AnsiString key;
  for (char c : GetDatabaseName()) {
    if (c != ' ') key += c;
  }
  return LowerCase(key);
}

AnsiString TPythonModuleInfoMeta::GetProductPath() const { return "python/" + GetDatabaseKey(); }
AnsiString TPythonModuleInfoMeta::GetProductName() const { return "Lumora for " + GetDatabaseName(); }
AnsiString TPythonModuleInfoMeta::GetFullProductName() const { return "Kestro " + GetProductName(); }
AnsiString TPythonModuleInfoMeta::GetHomePage() const { return HomePageAddress + GetProductPath(); }

AnsiString TPythonModuleInfoMeta::GetModuleDoc() const {
  return GetFullProductName() + CRLF CRLF + ModuleDocText() + CRLF CRLF "Version: " + GetVersion() +
         CRLF CRLF "Homepage:" CRLF "    " + GetHomePage();
}

AnsiString TPythonFirebirdModuleInfoMeta::GetModuleName() const { return "firebird"; }
AnsiString TPythonFirebirdModuleInfoMeta::GetPackageName() const { return "kestro"; }
AnsiString TPythonFirebirdModuleInfoMeta::GetDatabaseName() const { return "Firebird"; }
AnsiString TPythonFirebirdModuleInfoMeta::GetVersion() const { return "1.3.0"; }

// ---- Documentation texts -------------------------------------------------------------------

#define NOT_YET(item) "Description of the `" item "` member is not available yet."

const std::array<const char*, DocTextCount> DocTexts = {
    // 0 to 6: the module functions.
    "Constructs an object holding a date value." CRLF CRLF
    "SYNTAX" CRLF "    Date(year, month, day)" CRLF CRLF
    "ARGUMENTS" CRLF "    `year`, `month`, `day`: integers." CRLF CRLF
    "RETURN VALUE" CRLF "    A `datetime.date` object.",
    "Constructs an object holding a time value." CRLF CRLF
    "SYNTAX" CRLF "    Time(hour, minute, second[, tzinfo])" CRLF CRLF
    "ARGUMENTS" CRLF "    `hour`, `minute`: integers." CRLF
    "    `second`: a number; its fraction gives the microseconds." CRLF
    "    `tzinfo`: an optional time zone object." CRLF CRLF
    "RETURN VALUE" CRLF "    A `datetime.time` object.",
    "Constructs an object holding a time stamp value." CRLF CRLF
    "SYNTAX" CRLF "    Timestamp(year, month, day[, hour[, minute[, second[, tzinfo]]]])" CRLF CRLF
    "ARGUMENTS" CRLF "    `year`, `month`, `day`, `hour`, `minute`: integers." CRLF
    "    `second`: a number; its fraction gives the microseconds." CRLF
    "    `tzinfo`: an optional time zone object." CRLF CRLF
    "RETURN VALUE" CRLF "    A `datetime.datetime` object.",
    "Constructs an object holding a date value from the given ticks value." CRLF CRLF
    "SYNTAX" CRLF "    DateFromTicks(ticks)" CRLF CRLF
    "ARGUMENTS" CRLF "    `ticks`: the number of seconds since the epoch (1970-01-01 00:00 UTC)." CRLF CRLF
    "RETURN VALUE" CRLF "    A `datetime.date` object holding the local date.",
    "Constructs an object holding a time value from the given ticks value." CRLF CRLF
    "SYNTAX" CRLF "    TimeFromTicks(ticks)" CRLF CRLF
    "ARGUMENTS" CRLF "    `ticks`: the number of seconds since the epoch (1970-01-01 00:00 UTC)." CRLF CRLF
    "RETURN VALUE" CRLF "    A `datetime.time` object holding the local time.",
    "Constructs an object holding a time stamp value from the given ticks value." CRLF CRLF
    "SYNTAX" CRLF "    TimestampFromTicks(ticks)" CRLF CRLF
    "ARGUMENTS" CRLF "    `ticks`: the number of seconds since the epoch (1970-01-01 00:00 UTC)." CRLF CRLF
    "RETURN VALUE" CRLF "    A `datetime.datetime` object holding the local date and time.",
    "Constructs an object capable of holding a binary (long) string value." CRLF CRLF
    "SYNTAX" CRLF "    Binary(value)" CRLF CRLF
    "ARGUMENTS" CRLF "    `value`: a bytes-like object or a string." CRLF CRLF
    "RETURN VALUE" CRLF "    A `binary` object.",
    // 7 to 20: the connection.
    "A connection to a database." CRLF CRLF
    "REMARKS" CRLF "    Connections are made by the `connect` function of the module.",
    "Closes the connection." CRLF CRLF "SYNTAX" CRLF "    close()" CRLF CRLF
    "REMARKS" CRLF "    The cursors of the connection are closed and an active transaction is rolled back.",
    "Creates a new cursor object using the connection." CRLF CRLF "SYNTAX" CRLF "    cursor()" CRLF CRLF
    "RETURN VALUE" CRLF "    A `cursor` object.",
    "Commits the current transaction." CRLF CRLF "SYNTAX" CRLF "    commit()",
    "Rolls back the current transaction." CRLF CRLF "SYNTAX" CRLF "    rollback()",
    NOT_YET("connection.id"),
    NOT_YET("connection.pooled"),
    NOT_YET("connection.pool_id"),
    "The connection string the connection was made with.",
    NOT_YET("connection.autocommit"),
    "Adds a data type cast rule to the connection." CRLF CRLF
    "SYNTAX" CRLF "    addtypecast(database type, python type[, length])" CRLF
    "    addtypecast(column name, python type[, length])" CRLF CRLF
    "ARGUMENTS" CRLF "    `database type`: a type object, a type code or a sequence of them." CRLF
    "    `column name`: a column name or a sequence of names." CRLF
    "    `python type`: the Python type the values are fetched as." CRLF
    "    `length`: the length of the values.",
    "Removes every data type cast rule of the connection." CRLF CRLF "SYNTAX" CRLF "    cleartypecast()",
    NOT_YET("connection.messages"),
    NOT_YET("connection.errorhandler"),
    // 21 to 44: the cursor.
    "A database cursor, used to execute statements and fetch their results." CRLF CRLF
    "REMARKS" CRLF "    Cursors are made by the `cursor` method of a connection.",
    "Predefines memory areas for the parameters of an operation." CRLF CRLF
    "SYNTAX" CRLF "    setinputsizes(sizes)",
    "Sets a column buffer size for fetches of large columns." CRLF CRLF
    "SYNTAX" CRLF "    setoutputsize(size[, column])" CRLF CRLF
    "ARGUMENTS" CRLF "    `size`: the buffer size." CRLF
    "    `column`: the index of the column in the result; without it the size applies to every" CRLF
    "    large column.",
    "Prepares and executes a database operation." CRLF CRLF
    "SYNTAX" CRLF "    execute(operation[, parameters])" CRLF CRLF
    "ARGUMENTS" CRLF "    `operation`: the SQL text." CRLF
    "    `parameters`: a sequence or a mapping of parameter values.",
    "Prepares a database operation and executes it for every parameter set." CRLF CRLF
    "SYNTAX" CRLF "    executemany(operation, seq_of_parameters)" CRLF CRLF
    "ARGUMENTS" CRLF "    `operation`: the SQL text." CRLF
    "    `seq_of_parameters`: a sequence of parameter sequences or mappings.",
    "Closes the cursor." CRLF CRLF "SYNTAX" CRLF "    close()",
    "Fetches the next row of a query result." CRLF CRLF "SYNTAX" CRLF "    fetchone()" CRLF CRLF
    "RETURN VALUE" CRLF "    A row, or None when no more data is available.",
    "Fetches the next set of rows of a query result." CRLF CRLF "SYNTAX" CRLF "    fetchmany([size])" CRLF CRLF
    "ARGUMENTS" CRLF "    `size`: the number of rows to fetch (default `arraysize`)." CRLF CRLF
    "RETURN VALUE" CRLF "    A list of rows.",
    "Fetches all remaining rows of a query result." CRLF CRLF "SYNTAX" CRLF "    fetchall()" CRLF CRLF
    "RETURN VALUE" CRLF "    A list of rows.",
    "The number of rows that the last execute produced or affected.",
    "The row id of the last modified row.",
    "The number of rows to fetch at a time with fetchmany (default 1).",
    "A sequence of `description` objects, one per result column.",
    "The current 0-based index of the cursor in the result set.",
    "Returns the next row of a query result." CRLF CRLF "SYNTAX" CRLF "    next()",
    "Scrolls the cursor in the result set to a new position." CRLF CRLF
    "SYNTAX" CRLF "    scroll(value[, mode])" CRLF CRLF
    "ARGUMENTS" CRLF "    `value`: the offset or the target position." CRLF
    "    `mode`: \"relative\" (default) or \"absolute\".",
    "Sets a column buffer size for fetches of large columns." CRLF CRLF
    "SYNTAX" CRLF "    setoutputsize(size[, column])",
    "The connection the cursor was created by.",
    "Calls a stored database procedure with the given name." CRLF CRLF
    "SYNTAX" CRLF "    callproc(procname[, parameters])" CRLF CRLF
    "ARGUMENTS" CRLF "    `procname`: the procedure name." CRLF
    "    `parameters`: a sequence of input parameter values.",
    "Adds a data type cast rule to the cursor." CRLF CRLF
    "SYNTAX" CRLF "    addtypecast(database type, python type[, length])" CRLF
    "    addtypecast(column name, python type[, length])",
    "Removes every data type cast rule of the cursor." CRLF CRLF "SYNTAX" CRLF "    cleartypecast()",
    NOT_YET("cursor.messages"),
    NOT_YET("cursor.errorhandler"),
    "The type of the rows fetched: tuple (default), list or dict.",
    // 45 to 54: the exceptions.
    "Exception raised for important warnings like data truncations while inserting, etc.",
    "Exception that is the base class of all other error exceptions.",
    "Exception raised for errors that are related to the database interface rather than" CRLF
    "the database itself.",
    "Exception raised for errors that are related to the database.",
    "Exception raised for errors that are due to problems with the processed data like" CRLF
    "division by zero, numeric value out of range, etc.",
    "Exception raised for errors that are related to the database's operation and not" CRLF
    "necessarily under the control of the programmer, e.g. an unexpected disconnect occurs," CRLF
    "the data source name is not found, a transaction could not be processed, a memory" CRLF
    "allocation error occurred during processing, etc.",
    "Exception raised when the relational integrity of the database is affected, e.g. a" CRLF
    "foreign key check fails.",
    "Exception raised when the database encounters an internal error, e.g. the cursor is" CRLF
    "not valid anymore, the transaction is out of sync, etc.",
    "Exception raised for programming errors, e.g. table not found or already exists," CRLF
    "syntax error in the SQL statement, wrong number of parameters specified, etc.",
    "Exception raised in case a method or database API was used which is not supported" CRLF
    "by the database.",
    // 55 to 58: transaction ids.
    NOT_YET("xid"),
    NOT_YET("xid.format_id"),
    NOT_YET("xid.global_transaction_id"),
    NOT_YET("xid.branch_qualifier"),
    // 59, 60: the binary type.
    "An object holding a binary (long) string value." CRLF CRLF
    "SYNTAX" CRLF "    binary(value)" CRLF CRLF
    "ARGUMENTS" CRLF "    `value`: a bytes-like object or a string.",
    NOT_YET("binary.value"),
    // 61 to 64: date-time values.
    NOT_YET("DateTime"),
    NOT_YET("DateTime.GetQuoted"),
    NOT_YET("DateTime.Adapted"),
    NOT_YET("DateTime.Type"),
    // 65 to 72: the column description.
    "The description of one result column.",
    "The name of the column.",
    "The type of the column, to compare with the type objects of the module.",
    "The maximum display size of the column values.",
    "The internal size of the column in bytes.",
    "The total number of digits of a numeric column.",
    "The number of digits after the decimal point of a numeric column.",
    "True when the column accepts NULL values.",
    // 73 to 77: the type objects.
    "A type object describing a family of database types." CRLF CRLF
    "REMARKS" CRLF "    A type code (int) or a type name (str) belongs to the family when it is `in` the" CRLF
    "    type object: `description.type_code in NUMBER`.",
    NOT_YET("specific"),
    NOT_YET("NaN"),
    NOT_YET("Infinity"),
    NOT_YET("NegInfinity"),
    // 78 to 84: the connection pool.
    "The settings of the connection pools, indexed by pool id.",
    NOT_YET("connection_pool.enabled"),
    NOT_YET("connection_pool.id"),
    NOT_YET("connection_pool.min_size"),
    NOT_YET("connection_pool.max_size"),
    NOT_YET("connection_pool.lifetime"),
    NOT_YET("connection_pool.validate"),
    // 85 to 91.
    "Description is not available yet.",
    "Description is not available yet.",
    "Description is not available yet.",
    "Description is not available yet.",
    "Description is not available yet.",
    "Description is not available yet.",
    "Description is not available yet.",
    // 92, 93: the parameter styles.
    "named",
    "qmark",
};

}  // namespace kestro
