#include "publish/remote_secrets.h"

#include <gtest/gtest.h>

namespace {

TEST(RemoteSecrets, PasswordLikeValuesAreMaskedInTheRemoteAndInAnyTextThatQuotesThem) {
    const std::string remote =
        ":sftp,host=example.org,user=me,pass='Ob5cur3d,with:colon''q',key_file=/home/me/id:diary";
    const std::string masked = MaskRemote(remote);
    EXPECT_EQ(masked, ":sftp,host=example.org,user=me,pass=***,key_file=***:diary");

    // rclone's error quotes the remote and, elsewhere, the bare value.
    const std::string error = "Failed to create file system for \"" + remote +
                              "\": couldn't connect: pass Ob5cur3d,with:colon'q rejected";
    const std::string shown = MaskSecrets(error, remote);
    EXPECT_EQ(shown.find("Ob5cur3d"), std::string::npos) << shown;
    EXPECT_NE(shown.find("host=example.org"), std::string::npos) << shown;
    EXPECT_NE(shown.find("***"), std::string::npos) << shown;

    // A password inside a URL, a token of an object store.
    EXPECT_EQ(MaskRemote(":webdav,url='https://me:hunter22@dav.example.org/d':x"),
              ":webdav,url='https://me:***@dav.example.org/d':x");
    EXPECT_EQ(MaskSecrets("GET https://me:hunter22@dav.example.org/d failed", "x:"),
              "GET https://me:***@dav.example.org/d failed");
    EXPECT_EQ(MaskRemote(":s3,provider=AWS,access_key_id=AKIA0,secret_access_key=abcd1234:b"),
              ":s3,provider=AWS,access_key_id=***,secret_access_key=***:b");

    // Configured remotes and local paths carry nothing to mask.
    for (const std::string plain : {"mybucket:diary", "/srv/www,pass=x:y", "nas:", "/mnt/diary"}) {
        EXPECT_EQ(MaskRemote(plain), plain);
        EXPECT_TRUE(RemoteParameters(plain).empty()) << plain;
    }
}

// Whatever the quoting and whoever wrote the line: an unquoted url that
// swallows the parameters after it, tokens in a query, bearer and key values.
TEST(RemoteSecrets, EverySecretFormIsMaskedInALineOfRclone) {
    const std::string unquoted = ":webdav,url=http://127.0.0.1:1/,user=u,pass=Obsc4redPW:diary";
    const std::string line =
        "Failed to create file system for \"" + unquoted +
        "\": Propfind \"http://u:PlainPW@127.0.0.1:1/?access_token=T0kenA&sig=S1gB&x=1\": "
        "pass=Obsc4redPW token='quoted T0kenC' {\"password\": \"J50nPW\"} "
        "http/./u:Spl1tPW@127.0.0.1:1/%3Faccess_token=T0kenF,user=u "
        "Authorization: Bearer B3arerD key=K3yE";
    const std::string shown = MaskSecrets(line, unquoted);
    for (const char* secret : {"Obsc4redPW", "PlainPW", "T0kenA", "S1gB", "T0kenC", "J50nPW",
                               "B3arerD", "K3yE", "Spl1tPW", "T0kenF"})
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret << " in " << shown;
    for (const char* kept : {"user=u", "127.0.0.1:1", "x=1", "Propfind"})
        EXPECT_NE(shown.find(kept), std::string::npos) << kept << " not in " << shown;
}

TEST(RemoteSecrets, CredentialsAreToldFromOtherParametersAndMaskedValuesComeBackOnEdit) {
    const std::string remote =
        ":s3,env_auth=true,access_key_id=AKIA0,secret_access_key=abcd1234,key_file=/k,"
        "session_token=tok9999,pass=p4ss,key=k3y5:bucket/diary";
    std::vector<std::string> keys;
    for (const RemoteParameter& p : StoredCredentials(remote)) keys.push_back(p.key);
    EXPECT_EQ(keys,
              (std::vector<std::string>{"secret_access_key", "session_token", "pass", "key"}));

    // The masked form, edited elsewhere, keeps each stored value.
    const std::string edited =
        ":s3,env_auth=true,access_key_id=***,secret_access_key=***,"
        "key_file=/other,session_token=***,pass=***,key=***:bucket/new";
    const std::string restored = UnmaskRemote(edited, remote);
    std::vector<RemoteParameter> after = RemoteParameters(restored);
    ASSERT_EQ(after.size(), 7u) << restored;
    EXPECT_EQ(after[1].value, "AKIA0");
    EXPECT_EQ(after[2].value, "abcd1234");
    EXPECT_EQ(after[3].value, "/other");
    EXPECT_EQ(after[5].value, "p4ss");
    EXPECT_TRUE(restored.ends_with(":bucket/new")) << restored;
    // A value typed anew is taken as typed; a key that was not there stays masked text.
    EXPECT_EQ(RemoteParameters(UnmaskRemote(":sftp,pass=new1:x", remote))[0].value, "new1");
    EXPECT_EQ(RemoteParameters(UnmaskRemote(":sftp,token=***:x", remote))[0].value, "***");
}

}  // namespace
