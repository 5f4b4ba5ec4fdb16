/*
 * Turns a capture's JSON sidecar into a TbcLayout, or throws a CaptureError that says what is
 * wrong with it. ParseTbcSidecar hands the stream to the JSON parser, which calls SidecarEvents
 * once for each value, key, opening and closing. That class tracks its depth and the current
 * member of the root, and from these decides what to store, count or drop. Once the parser has
 * returned, the overall structure is checked first; then Parameters looks up the stored values by
 * key and checks their type and range.
 */
#include "tbc_sidecar.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <map>
#include <optional>
#include <string_view>

namespace chromaloom {

namespace {

using Json = nlohmann::json;

// Lines last 64 us (PAL) or 63.56 us (NTSC); a sidecar whose width and rate
// make lines far from that describes some other signal, or lies.
constexpr double MinLineSeconds = 56e-6;
// Together the limits allow 64 us give or take an eighth, which takes in the lines of both
// systems.
constexpr double MaxLineSeconds = 72e-6;
// A field holds 262.5 (NTSC) or 312.5 (PAL) lines; stored fields round that
// up and may carry a few more.
constexpr std::int32_t MinFieldHeight = 200;
constexpr std::int32_t MaxFieldHeight = 400;
constexpr double MinSampleRate = 1e6;
constexpr double MaxSampleRate = 1e9;

// A sidecar nests four levels at most (the fields, a field, its drop-outs,
// their positions); deeper text is refused before the reading descends.
constexpr int MaxDepth = 16;
// What is kept of a text value, and of a value or parser message quoted.
constexpr std::size_t KeptText = 64;
constexpr std::size_t QuotedChars = 40;
constexpr std::size_t MessageChars = 160;

// Marked noreturn so that a function may end in a call to it, as NeedSystem does, without a return
// statement after it.
[[noreturn]] void Fail(const std::string& message) {
    throw CaptureError(message);
}

// The limit counts the bytes kept of the text; the three dots come on top, so a result can be
// chars + 3 long.
std::string CutShort(const std::string& text, std::size_t chars) {
    return text.size() <= chars ? text : text.substr(0, chars) + "...";
}

// The keys of videoParameters the checks read; any other is passed over.
constexpr std::string_view UsedKeys[] = {"sampleRate",  "fieldWidth", "fieldHeight", "black16bIre",
                                         "white16bIre", "system",     "isSourcePal"};

// A value of videoParameters, as far as the checks need it.
struct Stated {
    // Null, an object or an array sets none of the three optionals. Quoted is filled all the same,
    // so that a check can name what stood in place of the value it wanted.
    std::optional<double> Number;
    std::optional<bool> Truth;
    std::optional<std::string> Text; // only when short enough to be a name
    std::string Quoted;              // for messages, cut short
};

// Follows the parser's events, keeping videoParameters' scalar values and the
// count of field objects, and nothing else.
class SidecarEvents : public nlohmann::json_sax<Json> {
public:
    bool null() override { return Value(Quoting("null")); }
    bool boolean(bool value) override {
        Stated stated = Quoting(value ? "true" : "false");
        stated.Truth = value;
        return Value(std::move(stated));
    }
    // Whole and fractional numbers end up in the same double, so 1135 and 1135.0 pass the same
    // checks later.
    bool number_integer(number_integer_t value) override { return Number(double(value), std::to_string(value)); }
    bool number_unsigned(number_unsigned_t value) override { return Number(double(value), std::to_string(value)); }
    bool number_float(number_float_t value, const string_t& text) override {
        return Number(value, CutShort(text, QuotedChars));
    }
    // The cut at 40 bytes may fall inside a multi-byte character. The replace handler puts a
    // substitute there, where the default one would throw.
    bool string(string_t& value) override {
        // ASCII with escapes, so that cutting never splits a character.
        const std::string quoted =
            Json(value.substr(0, QuotedChars)).dump(-1, ' ', true, Json::error_handler_t::replace);
        // The 2 leaves room for the quotation marks that dump adds: 40 plain characters become 42
        // and stay whole, while text lengthened by escapes is cut.
        Stated stated = Quoting(CutShort(quoted, QuotedChars + 2));
        if (value.size() > QuotedChars)
            stated.Quoted += "...";
        // Longer text leaves Text unset, so it equals no system name but can still be quoted in
        // the message.
        if (value.size() <= KeptText)
            stated.Text = value;
        return Value(std::move(stated));
    }
    bool binary(binary_t&) override { return Value(Quoting("binary data")); }

    bool start_object(std::size_t) override { return Open(true); }
    bool end_object() override { return Close(); }
    bool start_array(std::size_t) override { return Open(false); }
    bool end_array() override { return Close(); }

    // Keys matter at two depths: 1 is inside the root object, 2 inside one of its members. Deeper
    // keys change nothing, so a "fields" key within a field object does not disturb the count.
    bool key(string_t& key) override {
        if (depth_ == 1) {
            member_ = key == "videoParameters" ? Member::Parameters : key == "fields" ? Member::Fields : Member::Other;
            if (member_ == Member::Fields)
                fields_ = 0; // a repeated key stands for the last one given
        } else if (depth_ == 2 && member_ == Member::Parameters) {
            // Decided anew for each key. An unused key leaves key_ as it was, so its text is not
            // copied, and used_ alone tells Place that key_ is out of date.
            used_ = std::find(std::begin(UsedKeys), std::end(UsedKeys), key) != std::end(UsedKeys);
            if (used_)
                key_ = key;
        }
        return true;
    }

    // Returning false stops the parser. ParseTbcSidecar does not look at sax_parse's result; it
    // learns of the stop from failure_, which therefore must not stay empty here.
    bool parse_error(std::size_t, const std::string&, const Json::exception& error) override {
        failure_ = std::string("is not valid JSON: ") + CutShort(error.what(), MessageChars);
        return false;
    }

    // Where reading stopped early, why; empty for a whole sidecar.
    const std::string& Failure() const { return failure_; }
    bool RootIsObject() const { return rootIsObject_; }
    bool ParametersIsObject() const { return parametersIsObject_; }
    bool FieldsIsArray() const { return fieldsIsArray_; }
    bool StrayField() const { return strayField_; }
    std::int64_t Fields() const { return fields_; }
    // The pointer leads into the map held here, so it is good only while this object lives.
    const Stated* Parameter(const std::string& key) const {
        const auto found = parameters_.find(key);
        return found == parameters_.end() ? nullptr : &found->second;
    }

private:
    enum class Member { Other, Parameters, Fields };

    static Stated Quoting(std::string quoted) {
        Stated stated;
        stated.Quoted = std::move(quoted);
        return stated;
    }

    bool Number(double value, std::string quoted) {
        Stated stated = Quoting(std::move(quoted));
        stated.Number = value;
        return Value(std::move(stated));
    }

    bool Value(Stated stated) {
        Place(false, false, std::move(stated));
        return true;
    }

    // Place runs before depth_ grows, so a container is judged at the depth of its parent, just as
    // a scalar in the same spot would be.
    bool Open(bool object) {
        Place(true, object, Quoting(object ? "an object" : "an array"));
        // The sixteenth open container is still accepted and the seventeenth stops the parse.
        // failure_ has to be set before returning false, as the parser reports no error of its own
        // for a stop asked of it.
        if (++depth_ > MaxDepth) {
            failure_ = "nests values more than " + std::to_string(MaxDepth) +
                       " levels deep, which no sidecar needs: it is damaged or not a sidecar";
            return false;
        }
        return true;
    }

    bool Close() {
        --depth_;
        return true;
    }

    // Notes a value (or the start of an object or array) where it stands.
    void Place(bool container, bool object, Stated stated) {
        // For {"fields": [{}, {}]} the root is placed at depth 0, the array at depth 1 and both
        // objects at depth 2, which gives a count of 2.
        if (depth_ == 0) {
            rootIsObject_ = object;
        } else if (depth_ == 1) {
            // The flags start false and are set only when the member appears, so a missing member
            // and one of the wrong kind fail the same check.
            if (member_ == Member::Parameters)
                parametersIsObject_ = object;
            else if (member_ == Member::Fields)
                fieldsIsArray_ = container && !object;
        } else if (depth_ == 2 && member_ == Member::Parameters && used_) {
            // Without the test of used_, the value of an unused key would overwrite that of the
            // last used one. Assigning lets a repeated key's later value win.
            parameters_[key_] = std::move(stated);
        } else if (depth_ == 2 && member_ == Member::Fields) {
            if (object)
                ++fields_;
            else
                strayField_ = true;
        }
    }

    int depth_ = 0;
    Member member_ = Member::Other; // the root's member being read
    std::string key_;               // videoParameters' key being read, when the checks use it
    bool used_ = false;
    bool rootIsObject_ = false;
    bool parametersIsObject_ = false;
    bool fieldsIsArray_ = false;
    bool strayField_ = false;
    std::int64_t fields_ = 0;
    std::map<std::string, Stated> parameters_;
    std::string failure_;
};

// Holds references to the events and the name, so both must outlive it; in ParseTbcSidecar all
// three are locals or arguments of one call.
class Parameters {
public:
    Parameters(const SidecarEvents& events, const std::string& name) : events_(events), name_(name) {}

    const Stated* Find(const char* key) const { return events_.Parameter(key); }

    double Need(const char* key) const {
        const Stated* value = Find(key);
        if (value == nullptr)
            Fail(name_ + " has no videoParameters." + key + ": the sidecar must state it");
        if (!value->Number)
            Fail(name_ + ": videoParameters." + key + " is " + value->Quoted + ", not a number");
        return *value->Number;
    }

    // Calls Need first, so once a number has come back, Find(key) in the message cannot be null.
    std::int32_t NeedCount(const char* key, std::int32_t min, std::int32_t max) const {
        const double number = Need(key);
        // Written as a negated "inside the range" so that a NaN would be refused too. With 200 to
        // 400, 313.0 passes while 312.5 fails the floor test.
        if (!(number >= min && number <= max) || number != std::floor(number))
            Fail(name_ + ": videoParameters." + key + " is " + Find(key)->Quoted + ", not a whole number from " +
                 std::to_string(min) + " to " + std::to_string(max));
        // The range test above makes this cast exact and free of overflow.
        return std::int32_t(number);
    }

    double NeedLevel(const char* key) const {
        const double number = Need(key);
        if (!(number >= 0 && number <= 65535))
            Fail(name_ + ": videoParameters." + key + " is " + Find(key)->Quoted +
                 ", outside the 16-bit codes 0 to 65535");
        return number;
    }

    // A stated system decides alone: if its value is neither name, the import fails even when
    // isSourcePal is present. That flag is read only where system is missing.
    VideoSystem NeedSystem() const {
        if (const Stated* system = Find("system")) {
            // An unset Text compares unequal to both names, so a number, null or overlong text
            // given as the system reaches the failure below.
            if (system->Text == "PAL")
                return VideoSystem::Pal;
            if (system->Text == "NTSC")
                return VideoSystem::Ntsc;
            Fail(name_ + ": videoParameters.system is " + system->Quoted +
                 "; only \"PAL\" and \"NTSC\" can be imported");
        }
        if (const Stated* isPal = Find("isSourcePal")) {
            if (!isPal->Truth)
                Fail(name_ + ": videoParameters.isSourcePal is " + isPal->Quoted + ", not true or false");
            return *isPal->Truth ? VideoSystem::Pal : VideoSystem::Ntsc;
        }
        Fail(name_ + " has neither videoParameters.system nor videoParameters.isSourcePal: the sidecar must state "
                     "the system");
    }

private:
    const SidecarEvents& events_;
    const std::string& name_;
};

} // namespace

TbcLayout ParseTbcSidecar(std::istream& text, const std::string& name) {
    SidecarEvents events;
    try {
        Json::sax_parse(text, &events);
    } catch (const Json::exception& e) {
        Fail(name + " is not valid JSON: " + CutShort(e.what(), MessageChars));
    }
    // Comes before the checks of structure, because a parse that stopped early leaves their flags
    // half filled and would give a misleading message.
    if (!events.Failure().empty())
        Fail(name + " " + events.Failure());
    if (!events.RootIsObject())
        Fail(name + " is not a JSON object");
    if (!events.ParametersIsObject())
        Fail(name + " has no videoParameters object: the sidecar must state the fields' size, rate and levels");
    if (!events.FieldsIsArray())
        Fail(name + " has no fields array: the sidecar must list the fields stored");
    if (events.StrayField())
        Fail(name + ": fields holds something other than one object per field");

    const Parameters parameters(events, name);
    TbcLayout layout;
    // The rate is checked before it divides the width below, which rules out a division by zero.
    layout.SampleRate = parameters.Need("sampleRate");
    if (!(layout.SampleRate >= MinSampleRate && layout.SampleRate <= MaxSampleRate))
        Fail(name + ": videoParameters.sampleRate is " + parameters.Find("sampleRate")->Quoted +
             " Hz, not a video sampling rate (1 MHz to 1 GHz)");
    // The upper limit mainly keeps the width within an int32. The line duration is the tighter
    // test: 72 us at 1 GHz is only 72000 samples.
    layout.FieldWidth = parameters.NeedCount("fieldWidth", 1, 1 << 20);
    layout.FieldHeight = parameters.NeedCount("fieldHeight", MinFieldHeight, MaxFieldHeight);
    // Width and rate can each be plausible and still not belong together: 1135 samples at 17734475
    // Hz last 64 us and pass, but at 14318181 Hz they last about 79 us and are refused.
    const double lineSeconds = layout.FieldWidth / layout.SampleRate;
    if (lineSeconds < MinLineSeconds || lineSeconds > MaxLineSeconds)
        Fail(name + ": lines of " + std::to_string(layout.FieldWidth) + " samples at " +
             std::to_string(std::llround(layout.SampleRate)) + " Hz would last " + std::to_string(lineSeconds * 1e6) +
             " us; television lines last about 64 us");
    layout.Black16 = parameters.NeedLevel("black16bIre");
    layout.White16 = parameters.NeedLevel("white16bIre");
    // Equal levels are refused as well, since they leave no range between black and white.
    if (layout.White16 <= layout.Black16)
        Fail(name + ": white16bIre (" + std::to_string(std::llround(layout.White16)) + ") is not above black16bIre (" +
             std::to_string(std::llround(layout.Black16)) + ")");
    layout.System = parameters.NeedSystem();
    // An empty fields array gives 0 here and is not an error.
    layout.Fields = events.Fields();
    return layout;
}

} // namespace chromaloom
