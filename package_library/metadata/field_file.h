// Field files: fields and variables read from control-file text or set by code, queried, expanded and written back.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <utility>
#include <vector>

#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/controlled_vars.h"
#include "package_library/foundation/libutf8.h"
#include "package_library/foundation/recycled_blocks.h"
#include "package_library/foundation/zodu_exception.h"
#include "package_library/metadata/expr_budget.h"
#include "package_library/metadata/field_map.h"
#include "package_library/metadata/field_name_table.h"

namespace memfile {
class memory_file;
}

namespace zodu_field {

// Fields (Name: value) and variables (name=value) of one text or set by code; names ignore case.
class field_file {
public:
    class field_t;
    class field_factory_t;
    class field_file_state_t;

    using field_pointer_t = std::shared_ptr<field_t>;
    // Fields come and go by the million when package lists are read: a flat map reuses its storage.
    using field_map_t = field_map<field_pointer_t>;
    using state_pointer_t = std::shared_ptr<field_file_state_t>;

    // One field or variable: name as written, raw value, and where it was read from.
    class field_t {
    public:
        // Throws zodu_field_exception_invalid when name is empty; the owner is not owned.
        field_t(field_file* owner, const std::string& name, const std::string& value);
        virtual ~field_t();

        // Stores value and runs check_value(); when the check throws, the old value is restored and the exception
        // rethrown.
        virtual void assign_value(const std::string& value);
        // Validates the value; nothing to check in a generic field.
        virtual void check_value();

        const std::string& name() const { return f_name; }
        const std::string& raw_value() const { return f_value; }
        const std::string& filename() const;
        std::int32_t line_number() const { return f_line; }
        // True when the name holds a "/" (a sub-package part).
        bool has_sub_package() const;
        // The raw value, expanded by the owner when it holds "$"; throws what the expansion throws.
        std::string transformed_value() const;
        // Records where the field was read from (empty name and 0 when set by code).
        void set_source(const std::string& filename, std::int32_t line);
        // The same with a shared file name (null for none), as the reader gives every field of its input.
        void set_source(std::shared_ptr<const std::string> filename, std::int32_t line);
        // The file the field was made for; throws controlled_vars_error_null_pointer when none.
        field_file& owner() const { return *f_owner; }
        // Whether the raw value passed a check that rests on it alone, and is unchanged since: a
        // check records its pass with note_value_passed(), and a new value forgets it.
        bool value_passed() const { return f_value_passed; }
        void note_value_passed() const { f_value_passed = true; }

    private:
        // The file makes a field nobody else holds again (see remade_field()).
        friend class field_file;

        // set_source() that leaves an equal file name as it is (no reference counted).
        void set_read_source(const std::shared_ptr<const std::string>& filename, std::int32_t line)
        {
            if (f_filename != filename) {
                f_filename = filename;
            }
            f_line = line;
        }

        controlled_vars::controlled_ptr<field_file> f_owner;
        std::string f_name;
        std::string f_value;
        std::shared_ptr<const std::string> f_filename;
        std::int32_t f_line = 0;
        mutable bool f_value_passed = false;
    };

    // Makes the field objects of one standard field name (the registry of the control files holds them).
    class field_factory_t {
    public:
        virtual ~field_factory_t();
        // The canonical name of the field served.
        virtual const char* factory_name() const = 0;
        // Further names the factory answers to; none in every factory.
        virtual std::vector<std::string> other_names() const;
        // One paragraph describing the field.
        virtual const char* help_text() const = 0;
        // A new field of the factory's class for file, with name and value; may throw the class's refusal.
        virtual field_pointer_t make_field(field_file& file, const std::string& name,
                                           const std::string& value) const = 0;
    };

    // A new field object of class Field in a recycled block (see field_map_t).
    template <class Field, class... Arguments> static field_pointer_t make_field_object(Arguments&&... arguments)
    {
        return std::allocate_shared<Field>(recycled_blocks::allocator<Field>(), std::forward<Arguments>(arguments)...);
    }

    // Policy shared by a file and its creator: whether values are expanded.
    class field_file_state_t {
    public:
        virtual ~field_file_state_t();
        // Whether ${...} and $(...) in the value of field are expanded; no in this class.
        virtual bool expand_values(const field_t& field, const std::string& value) const;
        // A second answer, yes in every state; no operation reads it.
        virtual bool other_answer() const;
    };

    // Keeps state; throws zodu_field_exception_undefined when state is null.
    explicit field_file(state_pointer_t state);
    virtual ~field_file();
    field_file(const field_file&) = delete;
    field_file& operator=(const field_file&) = delete;

    // Input and reading (field_file_reader.cpp).

    // Attaches input (not owned; null detaches) and restarts reading at its first line; "%1" of the
    // messages becomes the text of its name (without a password).
    void set_input_file(memfile::memory_file* input);
    // Reads one paragraph, then checks every field, variable and the whole file; true when no error was counted.
    // Throws zodu_field_exception_undefined without input, and what making a field throws.
    bool read();
    // The next entry into the entry members; false at a blank line or the end of the input.
    bool parse_next_entry();

    // Queries (field_file.cpp); a missing "a/b" is looked up again as "a" unless exact.

    bool has_field(const std::string& name, bool exact = false) const;
    // The value, expanded when it holds "$"; throws zodu_field_exception_undefined when undefined.
    std::string field_value(const std::string& name);
    // The field object; throws zodu_field_exception_undefined when undefined.
    field_pointer_t get_field_info(const std::string& name) const;
    // field_value() is "yes", "true", "on" or "1", ignoring case.
    bool field_value_is_true(const std::string& name);
    // field_value() up to its first "\r" or "\n".
    std::string field_first_line(const std::string& name);
    // field_value() split at ",", items trimmed, empty items dropped.
    std::vector<std::string> field_value_list(const std::string& name);
    const std::string& input_filename() const { return f_input_filename; }
    const std::string& package_name() const { return f_package_name; }
    // A Package field sets the name as it is read and again as it is checked: the same name is not copied again.
    void set_package_name(const std::string& name)
    {
        if (!byte_search::same_bytes(f_package_name, name)) {
            byte_search::assign_bytes(f_package_name, name);
        }
    }
    state_pointer_t state() const { return f_state; }
    // A field name with a "/" was read at some time.
    bool has_sub_package_fields() const { return f_sub_package_seen; }
    // The fields, ordered by name ignoring case.
    const field_map_t& fields() const { return f_fields; }

    // Setting fields (field_file.cpp).

    // Stores field under its name (replacing), then runs its check_value(); the check's exception passes, the field
    // stays.
    virtual void store_field(field_pointer_t field);
    // Stores variable in the file's variables (replacing), unchecked.
    virtual void store_variable(field_pointer_t variable);
    // A new field object for name owned by this file; a generic field here.
    virtual field_pointer_t make_field_for(const std::string& name, const std::string& value);
    // A new variable object for name owned by this file.
    virtual field_pointer_t make_variable_for(const std::string& name, const std::string& value);
    // make_field_for() with its source set.
    field_pointer_t create_field(const std::string& name, const std::string& value, const std::string& filename,
                                 std::int32_t line);
    // make_variable_for() with its source set; outside a read its value is assigned once more (checked).
    field_pointer_t create_variable(const std::string& name, const std::string& value, const std::string& filename,
                                    std::int32_t line);
    void store_field_text(const std::string& name, const std::string& text);
    void store_field_number(const std::string& name, std::uint32_t number);
    // Removes every field; variables, input and counters stay. The fields that nothing else holds are
    // kept until the next clear_fields(), for remade_field(), so that their values keep their storage.
    void clear_fields();
    // A field kept by clear_fields() whose name is name and whose class is exactly type, made again as
    // a new field of this file with name and value (no source, no check run; a pass of the same value
    // is kept); null when none.
    field_pointer_t remade_field(const std::type_info& type, const std::string& name, const std::string& value);

    // Writing (field_file_writer.cpp).

    // The text write_fields() produces: mode 0 expanded fields, 1 expanded fields and variables,
    // 2 raw fields and variables; names of order first. Throws zodu_field_exception_invalid for a
    // name or value that would not read back as it is, and what the expansion throws.
    std::string fields_text(int mode, const std::vector<std::string>& order);
    // Replaces the content of file by fields_text() as "other data" (format 13); on a throw file is unchanged.
    void write_fields(memfile::memory_file& file, int mode, const std::vector<std::string>& order);

    // Variables and expansion (field_variables.cpp).

    // Stores an external variable (replacing); it is never written and wins over every other meaning of ${name}.
    void set_external_variable(const std::string& name, const std::string& value);
    // The file's own variable is defined ("a/b" falls back to "a"); external variables are not consulted.
    bool has_variable(const std::string& name) const;
    // Its raw value; throws zodu_field_exception_undefined when undefined.
    std::string variable_value(const std::string& name) const;
    // Expands the references and expressions of value in place when the state allows it.
    // Throws zodu_field_exception_invalid (malformed), zodu_field_exception_cyclic, and the evaluator's exceptions.
    void transform_value(const field_t& field, std::string& value);
    // The text of reference name in field's value (external variables already handled).
    virtual std::string resolve_reference(const field_t& field, const std::string& name);
    // Empty condition true; otherwise whether it evaluates to the integer 1. Throws libexpr::invalid_type
    // for a non-integer result and every evaluation failure.
    bool satisfies_expression(const std::string& condition);
    // The depth and steps shared by the expansions and expressions that run inside one another.
    libexpr::evaluation_budget& expansion_budget() { return f_expansion_budget; }

    // The errors counted by the last read() and the expansions since.
    std::int32_t error_count() const { return f_error_count; }
    // Forgets the names the reads so far have met: the next read learns its own, as a file of its own would.
    void forget_names() { f_known_names.reset(); }
    // Whether the last read() refused a line of its paragraph: what came after it was not stored.
    bool refused_a_line() const { return f_refused_a_line; }

protected:
    // A check of the whole file after read(); nothing in this class.
    virtual void check_whole_file();

    using name_memo_t = field_name_table::memo_t;
    // When name is the name of the entry that read() stores, what a derived make_field_for() keeps
    // about that name from one paragraph to the next (learnt from the name alone); else null.
    name_memo_t* reading_memo(const std::string& name)
    {
        return f_entry_known != nullptr && &name == &f_entry_known->name ? &f_entry_known->memo : nullptr;
    }

private:
    bool peek_input_line(std::string_view& line, std::int64_t& next_offset);
    bool next_input_line(std::string_view& line);
    void reader_error(const char* format);
    void reader_error(const char* format, const std::string& argument);
    void take_entry_line(std::string_view line);
    // An entry line in error: named "invalid", with an empty value, and reported.
    void take_invalid_entry(const char* message);
    bool check_entry_name();
    // The name of the entry read last: the known name's own text, or f_entry_name.
    const std::string& entry_name() const { return f_entry_known != nullptr ? f_entry_known->name : f_entry_name; }
    void take_continuation_lines();
    void store_entry();
    // store_entry() for a known field name while f_ranks holds every field; false when it cannot tell.
    bool store_ranked_entry();
    void check_every_value();
    void retire_while_checking(field_pointer_t& field);
    void expand_once(const field_t& field, std::string& value, bool& changed);
    void spend_expansion_steps(const field_t& field, std::uint64_t steps);
    std::string expand_reference(const field_t& field, const std::string& value, std::size_t& pos);
    std::string expand_expression(const field_t& field, const std::string& value, std::size_t& pos);
    void expansion_error(const field_t& field, const char* format);
    std::string formatted_value(const field_t& field, int mode, const std::string& name) const;
    static field_pointer_t find_entry(const field_map_t& map, const std::string& name, bool exact);
    // find_entry()'s entry in map itself, or null.
    static const field_pointer_t* find_entry_slot(const field_map_t& map, const std::string& name, bool exact);
    std::shared_ptr<const std::string> shared_filename(const std::string& filename) const;

    field_map_t f_fields;
    field_map_t f_variables;
    field_map_t f_external_variables;
    state_pointer_t f_state;
    std::vector<std::string> f_expansion_stack;
    libexpr::evaluation_budget f_expansion_budget;
    controlled_vars::controlled_ptr<memfile::memory_file> f_input;
    std::int64_t f_read_offset = 0;
    std::int32_t f_line = 0;
    std::int32_t f_error_count = 0;
    std::string f_input_filename;
    // The input file name shared by the fields read from it.
    std::shared_ptr<const std::string> f_shared_input_filename;
    // The line scanned last, at f_peeked_offset (-1 for none), and the offset after it.
    std::int64_t f_peeked_offset = -1;
    std::int64_t f_peeked_next = 0;
    std::string_view f_peeked_line;
    bool f_peeked_found = false;
    std::string f_package_name;
    // The names read so far; the entry's when it is known and checked (f_entry_name is not set then).
    field_name_table f_known_names;
    field_name_table::entry_t* f_entry_known = nullptr;
    // The known name met last in the paragraph being read (null at its start).
    field_name_table::entry_t* f_previous_known = nullptr;
    std::string f_entry_name;
    std::string f_entry_value;
    bool f_entry_is_variable = false;
    // The ranks (field_name_table::entry_t::rank, below 128) of the fields the reader stored, while
    // they are all of f_fields (as they were at f_fields.changes() f_ranked_changes, the ranks as at
    // f_known_names.ranking() f_ranked_ranking): a field's place is the count of the lower ranks.
    std::uint64_t f_ranks[2] = {};
    std::uint64_t f_ranked_changes = ~std::uint64_t{0};
    std::uint64_t f_ranked_ranking = 0;
    // The fields dropped by the last clear_fields() that nothing else held, for remade_field().
    std::vector<field_pointer_t> f_spare_fields;
    // Where remade_field() looks first: after the spare it took last.
    std::size_t f_spare_cursor = 0;
    // The storage of check_every_value()'s snapshot, empty between its calls.
    std::vector<field_t*> f_checked_objects;
    // While checks run (their depth, as a check may read again), the fields and variables replaced or
    // cleared are kept here, so that every object of the snapshot lives until its checks end.
    int f_checking_depth = 0;
    std::vector<field_pointer_t> f_retired_fields;
    bool f_reading = false;
    bool f_sub_package_seen = false;
    bool f_refused_a_line = false;
};

} // namespace zodu_field
