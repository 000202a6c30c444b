#pragma once
// Records as table rows, walked from their field lists (model/record_fields.h):
// the column lists and the INSERT and UPDATE texts, binding a record's fields
// and reading a row back into one. Each field is the column of its name, in
// field order; a nested record (a link's companion) comes from the columns
// after all others. For the store's queries (db/database.cpp) only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/result.h"
#include "db/sqlite.h"
#include "model/record_fields.h"

namespace tovrin::rows {

// Where a stored record lives: its table and the word the "… not found" texts
// name it by.
template <FieldRecord R>
struct Table;
template <>
struct Table<Game> {
  static constexpr std::string_view name = "games";
  static constexpr std::string_view noun = "game";
  // Also set by every update of the record.
  static constexpr std::string_view stamp = ", updated_at = datetime('now')";
};
template <>
struct Table<Companion> {
  static constexpr std::string_view name = "companions";
  static constexpr std::string_view noun = "companion";
  static constexpr std::string_view stamp = "";
};
template <>
struct Table<GameCompanion> {
  static constexpr std::string_view name = "game_companions";
  static constexpr std::string_view noun = "game_companion";
  static constexpr std::string_view stamp = "";
};

template <typename F>
constexpr bool is_nested = FieldRecord<typename std::decay_t<F>::Type>;

// Whether a walk takes the `id` field.
enum class Id { With, Without };

// Calls fn(field) for the fields that are columns of the record's own table:
// every field but nested records, and but `id` when asked so.
template <FieldRecord R, typename Fn>
void for_each_column(Id id, Fn&& fn) {
  for_each_field<R>([&](const auto& f) {
    if constexpr (!is_nested<decltype(f)>) {
      if (id == Id::With || f.name != "id") fn(f);
    }
  });
}

// The columns of a record's fields, in field order, each after `prefix`.
template <FieldRecord R>
std::string column_list(std::string_view prefix, Id id = Id::With) {
  std::string list;
  for_each_column<R>(id, [&](const auto& f) {
    if (!list.empty()) list += ", ";
    list.append(prefix).append(f.name);
  });
  return list;
}

// "INSERT INTO table (a, b, …) VALUES (?1, ?2, …)" over the fields but `id`.
template <FieldRecord R>
std::string insert_sql(std::string_view table) {
  std::string values;
  int n = 0;
  for_each_column<R>(Id::Without, [&](const auto&) {
    if (n) values += ", ";
    values += "?" + std::to_string(++n);
  });
  return "INSERT INTO " + std::string(table) + " (" + column_list<R>("", Id::Without) + ") VALUES (" +
         values + ")";
}

// "UPDATE table SET a = ?1, b = ?2, …{also} WHERE id = ?N" over the fields but
// `id`, which is bound last.
template <FieldRecord R>
std::string update_sql(std::string_view table, std::string_view also) {
  std::string sets;
  int n = 0;
  for_each_column<R>(Id::Without, [&](const auto& f) {
    if (n) sets += ", ";
    sets.append(f.name).append(" = ?").append(std::to_string(++n));
  });
  return "UPDATE " + std::string(table) + " SET " + sets + std::string(also) + " WHERE id = ?" +
         std::to_string(n + 1);
}

template <typename T>
Result<void> bind_value(sqlite::Statement& stmt, int index, const T& value) {
  if constexpr (std::is_same_v<T, int64_t>) {
    return stmt.bind_i64(index, value);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    return stmt.bind_i32(index, value);
  } else if constexpr (std::is_same_v<T, bool>) {
    return stmt.bind_flag(index, value);
  } else {
    return stmt.bind_text(index, value);
  }
}

// Binds the fields but `id` to ?1, ?2, … in field order, then, with Id::With,
// `id` to the next; the first failure.
template <FieldRecord R>
Result<void> bind_columns(sqlite::Statement& stmt, const R& record, Id id) {
  int index = 0;
  Result<void> bound;
  auto bind = [&](const auto& f) {
    if (bound) bound = bind_value(stmt, ++index, record.*f.member);
  };
  for_each_column<R>(Id::Without, bind);
  if (id == Id::With) {
    for_each_column<R>(Id::With, [&](const auto& f) {
      if (f.name == "id") bind(f);
    });
  }
  return bound;
}

// Prepares `sql`, binds the record (see bind_columns) and runs it.
template <FieldRecord R>
Result<void> write(sqlite3* db, const std::string& sql, const R& record, Id id) {
  auto stmt = TOVRIN_TRY(sqlite::Statement::prepare(db, sql));
  TOVRIN_TRY(bind_columns(stmt, record, id));
  return stmt.run();
}

// Copies one given field onto the stored field of the same name: as it is, or
// its value when it is an optional the page filled in. A function of its own,
// not a lambda inside the field walk: clang instantiates both branches of an
// `if constexpr` that sits in nested generic lambdas.
template <typename FromField, typename ToField, typename New, typename Stored>
void copy_given_field(const FromField& from, const ToField& to, const New& given, Stored& row) {
  using From = typename FromField::Type;
  using To = typename ToField::Type;
  if constexpr (std::is_same_v<From, To>) {
    if (from.name == to.name) row.*to.member = given.*from.member;
  } else if constexpr (std::is_same_v<From, std::optional<To>>) {
    if (from.name == to.name && given.*from.member) row.*to.member = *(given.*from.member);
  }
}

// The row a new record is stored as: each field the page gave, the one of
// `row` (the table's defaults) for each it left out.
template <FieldRecord Stored, FieldRecord New>
Stored with_defaults(const New& given, Stored row) {
  for_each_field<New>([&](const auto& from) {
    for_each_field<Stored>([&](const auto& to) { copy_given_field(from, to, given, row); });
  });
  return row;
}

template <FieldRecord R, size_t... I>
void read_fields(sqlite::Row& row, int first, R& record, std::index_sequence<I...>);

// One field from column `column`; a nested record (only ever the last field)
// takes the columns from there on.
template <typename T>
void read_column(sqlite::Row& row, int column, T& value) {
  if constexpr (std::is_same_v<T, int64_t>) {
    value = row.i64(column);
  } else if constexpr (std::is_same_v<T, int32_t>) {
    value = row.i32(column);
  } else if constexpr (std::is_same_v<T, bool>) {
    value = row.flag(column);
  } else if constexpr (std::is_same_v<T, std::string>) {
    value = row.text(column);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    value = row.optional_text(column);
  } else if constexpr (std::is_same_v<T, std::optional<int64_t>>) {
    value = row.optional_i64(column);
  } else {
    static_assert(FieldRecord<T>, "a field type without a column reader");
    read_fields(row, column, value, std::make_index_sequence<field_count<T>>{});
  }
}

// Field I of the record from column first + I.
template <FieldRecord R, size_t... I>
void read_fields(sqlite::Row& row, int first, R& record, std::index_sequence<I...>) {
  using Fields = std::decay_t<decltype(RecordFields<R>::fields)>;
  static_assert(
      ((I + 1 == sizeof...(I) || !FieldRecord<typename std::tuple_element_t<I, Fields>::Type>) && ...),
      "a nested record's columns follow all others, so it must be the last field");
  (read_column(row, first + static_cast<int>(I), record.*std::get<I>(RecordFields<R>::fields).member), ...);
}

// The statement's current row as the record; absent when a column does not read.
template <FieldRecord R>
std::optional<R> map_row(const sqlite::Statement& stmt) {
  sqlite::Row row(stmt);
  R record;
  read_fields(row, 0, record, std::make_index_sequence<field_count<R>>{});
  if (!row.ok()) return std::nullopt;
  return record;
}

// The list rules: unreadable rows are left out, a failing step ends the list.
template <FieldRecord R>
std::vector<R> collect(sqlite::Statement& stmt) {
  std::vector<R> rows;
  while (stmt.step() == SQLITE_ROW) {
    if (auto record = map_row<R>(stmt)) rows.push_back(std::move(*record));
  }
  stmt.reset();
  return rows;
}

// The lookup rules: only the first row counts; every failure is absent.
template <FieldRecord R>
std::optional<R> first(sqlite::Statement& stmt) {
  if (stmt.step() != SQLITE_ROW) return std::nullopt;
  return map_row<R>(stmt);
}

}  // namespace tovrin::rows
