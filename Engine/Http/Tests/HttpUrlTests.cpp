#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreMinimal.h"
#include "HttpUrl.h"

namespace
{
// NamesHost answers the common form without the full parse; whatever the form, it must say
// what the full parse says, since a request it lets through is sent to that host.
TEST(HttpUrl, NamesHostAgreesWithTheFullParse)
{
	const std::vector<std::u16string> Schemes = {u"http://", u"https://", u"HTTP://", u"ftp://", u"http:/", u"http:///", u"http:", u""};
	const std::vector<std::u16string> Hosts = {u"a", u"127.0.0.1", u"localhost", u"999.1.1.1", u"1.2.3.4.5", u"0x7f.1", u"-a", u"a-",
		u"a_b", u"a..b", u"xn--bcher-kva.example", u"", u"[::1]", u"user@host", u"h%41st", u"h\u00e9st"};
	const std::vector<std::u16string> Ports = {u"", u":80", u":0", u":65535", u":65536", u":080", u":", u":99999", u":8a"};
	const std::vector<std::u16string> Rests = {u"", u"/", u"/road/users/1/items/2", u"/p/q?x=1&y=a%20b", u"?q", u"#frag", u"/a b",
		u"/a\tb", u"/\\x", u"/{x}", u"/\u00e9", u"/a\u0001b", u"//double"};
	int32 Checked = 0;
	int32 Named = 0;
	for (const std::u16string& Scheme : Schemes)
	{
		for (const std::u16string& Host : Hosts)
		{
			for (const std::u16string& Port : Ports)
			{
				for (const std::u16string& Rest : Rests)
				{
					const FString Url(Scheme + Host + Port + Rest);
					FHttpUrlParts Parts;
					const bool bExpected = FHttpUrl::Parse(Url, Parts) && !Parts.Host.IsEmpty();
					ASSERT_EQ(FHttpUrl::NamesHost(Url), bExpected) << Url.ToUtf8();
					++Checked;
					Named += bExpected ? 1 : 0;
				}
			}
		}
	}
	// Both verdicts occur often enough for the comparison to mean something.
	EXPECT_GT(Named, Checked / 10);
	EXPECT_LT(Named, Checked / 2);
}
} // namespace
