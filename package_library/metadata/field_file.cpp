#include "package_library/metadata/field_file.h"

#include <algorithm>
#include <cctype>
#include <typeinfo>
#include <utility>

#include "package_library/foundation/byte_search.h"
#include "package_library/foundation/text_spaces.h"

namespace zodu_field {

// The entry of map for name, or for the part of name before its last "/" when that is missing.
const field_file::field_pointer_t* field_file::find_entry_slot(const field_map_t& map, const std::string& name,
                                                               bool exact)
{
    auto it = map.find(name);
    if (it != map.end()) {
        return &it->second;
    }
    const std::size_t slash = name.rfind('/');
    if (exact || slash == std::string::npos) {
        return nullptr;
    }
    it = map.find(std::string_view(name).substr(0, slash));
    return it == map.end() ? nullptr : &it->second;
}

field_file::field_pointer_t field_file::find_entry(const field_map_t& map, const std::string& name, bool exact)
{
    const field_pointer_t* slot = find_entry_slot(map, name, exact);
    return slot == nullptr ? nullptr : *slot;
}

// field_t

field_file::field_t::field_t(field_file* owner, const std::string& name, const std::string& value)
    : f_owner(owner), f_name(name), f_value(value)
{
    if (name.empty()) {
        throw zodu_field_exception_invalid("the name of a field cannot be the empty string.");
    }
}

field_file::field_t::~field_t() = default;

void field_file::field_t::assign_value(const std::string& value)
{
    std::string old_value = f_value;
    f_value = value;
    f_value_passed = false;
    try {
        check_value();
    } catch (...) {
        f_value = std::move(old_value);
        f_value_passed = false;
        throw;
    }
}

void field_file::field_t::check_value() {}

bool field_file::field_t::has_sub_package() const
{
    return byte_search::holds_byte(f_name, '/');
}

std::string field_file::field_t::transformed_value() const
{
    std::string value = f_value;
    if (byte_search::holds_byte(value, '$')) {
        f_owner->transform_value(*this, value);
    }
    return value;
}

const std::string& field_file::field_t::filename() const
{
    static const std::string none;
    return f_filename ? *f_filename : none;
}

void field_file::field_t::set_source(const std::string& filename, std::int32_t line)
{
    set_source(filename.empty() ? nullptr : std::make_shared<const std::string>(filename), line);
}

void field_file::field_t::set_source(std::shared_ptr<const std::string> filename, std::int32_t line)
{
    f_filename = std::move(filename);
    f_line = line;
}

// factories and states

field_file::field_factory_t::~field_factory_t() = default;

std::vector<std::string> field_file::field_factory_t::other_names() const
{
    return {};
}

field_file::field_file_state_t::~field_file_state_t() = default;

bool field_file::field_file_state_t::expand_values(const field_t&, const std::string&) const
{
    return false;
}

bool field_file::field_file_state_t::other_answer() const
{
    return true;
}

// field_file

field_file::field_file(state_pointer_t state) : f_state(std::move(state))
{
    if (!f_state) {
        throw zodu_field_exception_undefined("the state parameter to the field_file cannot be NULL");
    }
}

field_file::~field_file() = default;

void field_file::check_whole_file() {}

bool field_file::has_field(const std::string& name, bool exact) const
{
    // Asked five times per paragraph of a package list: no copy of the field's pointer.
    const field_pointer_t* slot = find_entry_slot(f_fields, name, exact);
    return slot != nullptr && *slot != nullptr;
}

std::string field_file::field_value(const std::string& name)
{
    const field_pointer_t field = find_entry(f_fields, name, false);
    if (!field) {
        throw zodu_field_exception_undefined("field \"" + name + "\" is undefined");
    }
    return field->transformed_value();
}

field_file::field_pointer_t field_file::get_field_info(const std::string& name) const
{
    field_pointer_t field = find_entry(f_fields, name, false);
    if (!field) {
        throw zodu_field_exception_undefined("get_field_info(): field \"" + name + "\" is undefined");
    }
    return field;
}

bool field_file::field_value_is_true(const std::string& name)
{
    const nocase_string value(field_value(name));
    return value == "yes" || value == "true" || value == "on" || value == "1";
}

std::string field_file::field_first_line(const std::string& name)
{
    const std::string value = field_value(name);
    return value.substr(0, value.find_first_of("\r\n"));
}

std::vector<std::string> field_file::field_value_list(const std::string& name)
{
    const std::string value = field_value(name);
    return text_spaces::comma_separated_items(value);
}

void field_file::store_field(field_pointer_t field)
{
    field_t& stored = *field;
    field_pointer_t& slot = f_fields[stored.name()];
    retire_while_checking(slot);
    slot = std::move(field);
    stored.check_value();
}

void field_file::store_variable(field_pointer_t variable)
{
    field_pointer_t& slot = f_variables[variable->name()];
    retire_while_checking(slot);
    slot = std::move(variable);
}

field_file::field_pointer_t field_file::make_field_for(const std::string& name, const std::string& value)
{
    if (field_pointer_t field = remade_field(typeid(field_t), name, value)) {
        return field;
    }
    return make_field_object<field_t>(this, name, value);
}

field_file::field_pointer_t field_file::remade_field(const std::type_info& type, const std::string& name,
                                                     const std::string& value)
{
    // A paragraph names its fields as the one before it did, in the same order: the search starts
    // after the spare taken last, and a taken spare leaves an empty place.
    const std::size_t count = f_spare_fields.size();
    for (std::size_t step = 0; step < count; ++step) {
        std::size_t at = f_spare_cursor + step;
        if (at >= count) {
            at -= count;
        }
        field_pointer_t& spare = f_spare_fields[at];
        if (!spare || !byte_search::same_bytes(spare->f_name, name) || typeid(*spare) != type) {
            continue;
        }
        field_pointer_t remade = std::move(spare);
        f_spare_cursor = at + 1;
        // As a new field: this owner, the name and value given, no source (while reading, the reader
        // gives every field its source at once, most often the file name the field has already).
        remade->f_owner = this;
        // A value that the last paragraph held too stays, with its pass. Another is the reader's
        // entry value most often, which the reader reads no more: the two swap their storage (the
        // next entry is copied into the field's old one); any other is copied.
        if (!byte_search::same_bytes(remade->f_value, value)) {
            if (&value == &f_entry_value) {
                remade->f_value.swap(f_entry_value);
            } else {
                byte_search::assign_bytes(remade->f_value, value);
            }
            remade->f_value_passed = false;
        }
        if (!f_reading) {
            remade->f_filename.reset();
        }
        remade->f_line = 0;
        return remade;
    }
    return nullptr;
}

field_file::field_pointer_t field_file::make_variable_for(const std::string& name, const std::string& value)
{
    return make_field_object<field_t>(this, name, value);
}

// The input's file name is shared by the fields read from it rather than copied into each.
std::shared_ptr<const std::string> field_file::shared_filename(const std::string& filename) const
{
    if (filename.empty()) {
        return nullptr;
    }
    if (f_shared_input_filename && *f_shared_input_filename == filename) {
        return f_shared_input_filename;
    }
    return std::make_shared<const std::string>(filename);
}

field_file::field_pointer_t field_file::create_field(const std::string& name, const std::string& value,
                                                     const std::string& filename, std::int32_t line)
{
    field_pointer_t field = make_field_for(name, value);
    field->set_source(shared_filename(filename), line);
    return field;
}

field_file::field_pointer_t field_file::create_variable(const std::string& name, const std::string& value,
                                                        const std::string& filename, std::int32_t line)
{
    field_pointer_t variable = make_variable_for(name, value);
    variable->set_source(shared_filename(filename), line);
    if (!f_reading) {
        variable->assign_value(value);
    }
    return variable;
}

void field_file::store_field_text(const std::string& name, const std::string& text)
{
    store_field(create_field(name, text, std::string(), 0));
}

void field_file::store_field_number(const std::string& name, std::uint32_t number)
{
    store_field_text(name, std::to_string(number));
}

void field_file::clear_fields()
{
    f_spare_fields.clear();
    f_spare_cursor = 0;
    // In the order they were stored, for a paragraph the order read, which the next paragraph most
    // likely names them in.
    f_fields.visit_in_stored_order([this](field_pointer_t& field) {
        retire_while_checking(field);
        if (field && field.use_count() == 1) {
            f_spare_fields.push_back(std::move(field));
        }
    });
    f_fields.clear();
}

} // namespace zodu_field
