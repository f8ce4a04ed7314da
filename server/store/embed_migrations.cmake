# Writes OUTPUT, a C++ source holding the numbered SQL migration files given in FILES
# (";"-separated, in order) as the table store::migrations() answers.
set(body "")
foreach(file IN LISTS FILES)
  get_filename_component(name "${file}" NAME_WE)
  string(REGEX MATCH "^[0-9]+" number "${name}")
  math(EXPR version "${number}")
  file(READ "${file}" sql)
  string(APPEND body "    Migration{${version}, \"${name}\", R\"pelorant_sql(${sql})pelorant_sql\"},\n")
endforeach()
file(WRITE "${OUTPUT}.tmp" "// Generated from server/store/migrations by embed_migrations.cmake; do not edit.
#include \"store/database.hpp\"

#include <array>

namespace pelorant::store {

namespace {
constexpr std::array kMigrations{
${body}};
}  // namespace

std::span<const Migration> migrations() { return kMigrations; }

}  // namespace pelorant::store
")
file(COPY_FILE "${OUTPUT}.tmp" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.tmp")
