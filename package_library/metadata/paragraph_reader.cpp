#include "package_library/metadata/paragraph_reader.h"

#include <string>

namespace zodu_control {

// A control file that tells whether its reads made variables: they stay from one read to the next.
class paragraph_reader::member_file : public binary_control_file {
public:
    using binary_control_file::binary_control_file;

    field_pointer_t make_variable_for(const std::string& name, const std::string& value) override
    {
        f_made_variables = true;
        return binary_control_file::make_variable_for(name, value);
    }
    bool made_variables() const { return f_made_variables; }

private:
    bool f_made_variables = false;
};

paragraph_reader::paragraph_reader(control_file::control_state_pointer_t state) : f_state(std::move(state)) {}

paragraph_reader::~paragraph_reader() = default;

binary_control_file& paragraph_reader::read(memfile::memory_file& data)
{
    if (!f_control || f_control->has_sub_package_fields() || f_control->made_variables()) {
        f_control = std::make_unique<member_file>(f_state);
    } else {
        f_control->clear_fields();
        f_control->set_package_name(std::string());
    }
    f_control->set_input_file(&data);
    try {
        f_control->read();
    } catch (...) {
        f_control.reset(); // what a failed read left is not read over
        throw;
    }
    return *f_control;
}

} // namespace zodu_control
