// The JSON classes as clients use them through the DLL: parse, edit, write, and the
// library's exceptions caught on this side of the boundary.
#include <gtest/gtest.h>

#include <json/json.h>

#include <stdexcept>
#include <string>

TEST(Json, ParsesEditsAndWritesADocument)
{
    Json::Reader reader;
    Json::Value root;
    ASSERT_TRUE(reader.parse(R"({"name":"tovrel","list":[1,2,3],"nested":{"ok":true}})", root));
    EXPECT_EQ(root["name"].asString(), "tovrel");
    EXPECT_EQ(root["list"].size(), 3u);
    EXPECT_TRUE(root["nested"]["ok"].asBool());

    root["list"].append(4);
    root["name"] = "edited";
    root.removeMember("nested");

    Json::FastWriter fast;
    EXPECT_EQ(fast.write(root), "{\"list\":[1,2,3,4],\"name\":\"edited\"}\n");

    Json::StyledWriter styled;
    Json::Value again;
    ASSERT_TRUE(reader.parse(styled.write(root), again));
    EXPECT_EQ(again, root);
}

TEST(Json, ReportsParseErrorsWithPositions)
{
    Json::Reader reader;
    Json::Value root;
    EXPECT_FALSE(reader.parse("{\"a\": [1, 2", root));
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#endif
    // The older spelling is part of the exported interface.
    const std::string message = reader.getFormatedErrorMessages();
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    EXPECT_NE(message.find("Line 1"), std::string::npos) << message;
}

TEST(Json, ExportsTheDeclaredConstantsAndHelpers)
{
    EXPECT_TRUE(Json::Value::null.isNull());
    EXPECT_EQ(Json::Value::minInt, INT32_MIN);
    EXPECT_EQ(Json::Value::maxInt, INT32_MAX);
    EXPECT_EQ(Json::Value::maxUInt, UINT32_MAX);
    EXPECT_EQ(Json::valueToString(-42), "-42");
    EXPECT_EQ(Json::valueToQuotedString("a\"b"), "\"a\\\"b\"");

    Json::FastWriter yaml;
    yaml.enableYAMLCompatibility();
    Json::Value object;
    object["k"] = 1;
    EXPECT_EQ(yaml.write(object), "{\"k\": 1}\n");

    Json::Features strict = Json::Features::strictMode();
    EXPECT_FALSE(strict.allowComments_);
    Json::Value fromStatic(Json::StaticString("fixed"));
    EXPECT_EQ(fromStatic.asString(), "fixed");

    Json::StyledStreamWriter stream;
    (void)stream;
}

// An exception thrown inside tovrel.dll reaches the client as its own type, with its
// message, through the shared C++ runtime.
TEST(Json, ExceptionsThrownInsideTheLibraryAreCaughtByTheClient)
{
    const Json::Value text("not a number");
    try {
        (void)text.asInt();
        FAIL() << "no exception";
    } catch (const Json::LogicError& error) {
        EXPECT_NE(std::string(error.what()).find("Value is not convertible to Int"), std::string::npos)
            << error.what();
    }
    EXPECT_THROW((void)text.asInt(), std::exception);
}
