// Images: the URLs of images and sources, the metadata and image-type queries as the client,
// their records and their failures.
#include <gtest/gtest.h>

#include <string>

#include "IdentityKovoRestTestFixtures.h"
#include "OnlineImageServiceKovo.h"

using namespace IdentityKovoRestTests;

namespace
{
class FImageServiceKovoTest : public FIdentityRestTest
{
protected:
	void SetUp() override
	{
		FIdentityRestTest::SetUp();
		if (HasFatalFailure())
		{
			return;
		}
		Images = Subsystem->GetKovoImageService();
		ASSERT_TRUE(Images.IsValid());
	}

	void TearDown() override
	{
		Images.Reset();
		FIdentityRestTest::TearDown();
	}

	struct FMetadataAnswer
	{
		TSharedPtr<FOnlineImageMetadataKovo> Metadata;
		FString Error;
	};
	FOnQueryImageMetadataComplete IntoMetadata()
	{
		return FOnQueryImageMetadataComplete::CreateLambda(
			[this](TSharedPtr<FOnlineImageMetadataKovo> Metadata, const FString& Error) { MetadataAnswers.Add({Metadata, Error}); });
	}
	FOnQueryImageTypesComplete IntoTypes()
	{
		return FOnQueryImageTypesComplete::CreateLambda(
			[this](const TArray<FOnlineImageTypeKovo>& Types, const FString& Error) { TypeAnswers.Add({Types, Error}); });
	}

	FOnlineImageServiceKovoPtr Images;
	TArray<FMetadataAnswer> MetadataAnswers;
	TArray<TPair<TArray<FOnlineImageTypeKovo>, FString>> TypeAnswers;
};
} // namespace

TEST_F(FImageServiceKovoTest, UrlsOfImagesAndSources)
{
	const FString Base = Backend.Url(TEXT("/qo"));
	EXPECT_EQ(Images->GetImageUrl(TEXT("avatar"), TEXT("p1"), FString()), Base + TEXT("/api/public/lookup/avatar/p1"));
	EXPECT_EQ(Images->GetImageUrl(TEXT("avatar"), TEXT("p1"), TEXT("large")), Base + TEXT("/api/public/lookup/avatar/p1/sizes/large"));
	EXPECT_EQ(Images->GetSourceUrl(TEXT("img-1"), FString()), Base + TEXT("/api/public/sources/img-1"));
	EXPECT_EQ(Images->GetSourceUrl(TEXT("img-1"), TEXT("s")), Base + TEXT("/api/public/sources/img-1/sizes/s"));
	EXPECT_EQ(Images->GetImageUrl(TEXT("a/b"), TEXT("../x?y#"), TEXT("`size")), Base + TEXT("/api/public/lookup/a%2Fb/..%2Fx%3Fy%23/sizes/%60size"));
}

TEST_F(FImageServiceKovoTest, MetadataQueriesAsTheClientAndTheirRecords)
{
	Backend.QueueReply("GET", "/qo/api/public/lookup/avatar/p%201/metadata",
		FLoopbackReply::Json(200, R"({"images":[{"imageId":"i1","description":"Owl","tags":["night","bird"]}],)"
								  R"("dimensions":[{"default":true,"height":64,"width":32,"size":"small"},5]})"));
	ASSERT_TRUE(Images->QueryImageMetadata(TEXT("avatar"), TEXT("p 1"), IntoMetadata()));
	ASSERT_TRUE(Pump([this] { return MetadataAnswers.Num() == 1; }));
	Backend.QueueReply("GET", "/qo/api/public/sources/img-1/p1/metadata", FLoopbackReply::Json(200, R"({"dimensions":[]})"));
	ASSERT_TRUE(Images->QuerySourceMetadata(TEXT("img-1"), TEXT("p1"), IntoMetadata()));
	ASSERT_TRUE(Pump([this] { return MetadataAnswers.Num() == 2; }));

	ASSERT_TRUE(MetadataAnswers[0].Metadata.IsValid());
	const FOnlineImageMetadataKovo& First = *MetadataAnswers[0].Metadata;
	ASSERT_EQ(First.Images.Num(), 1);
	EXPECT_EQ(First.Images[0].Description.ToString(), FString(TEXT("Owl")));
	EXPECT_EQ(First.Images[0].Tags, (TArray<FString>{TEXT("night"), TEXT("bird")}));
	ASSERT_EQ(First.Dimensions.Num(), 2);
	EXPECT_TRUE(First.Dimensions[0].bDefault);
	EXPECT_EQ(First.Dimensions[0].Height, 64);
	EXPECT_EQ(First.Dimensions[1].Width, 0) << "a number gives a dimension of starting values";
	EXPECT_EQ(MetadataAnswers[1].Metadata->Images.Num(), 0);
	for (const FLoopbackRequest& Request : Backend.GetRequests())
	{
		EXPECT_EQ(Request.GetHeader("Authorization"), "bearer ClientAccessTokenSecret") << "the client id, not the application name";
		EXPECT_EQ(Request.GetHeader("Content-Type"), "application/json");
	}
	EXPECT_TRUE(Log.HasLine(TEXT("ImageService::QueryMetadata request complete."), ELogVerbosity::VeryVerbose));

	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		const char* Error;
	};
	const FCase Cases[] = {
		{"no content", FLoopbackReply::Empty(204), "Invalid response code=204"},
		{"an array", FLoopbackReply::Json(200, "[]"), "Invalid response format=[]"},
		{"backend error", FLoopbackReply::Json(404, MakeErrorBody("errors.com.dravikgames.image.not_found", "No image", 7)), "No image"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.QueueReply("GET", "/qo/api/public/lookup/avatar/p1/metadata", Case.Reply);
		const int32 Before = MetadataAnswers.Num();
		ASSERT_TRUE(Images->QueryImageMetadata(TEXT("avatar"), TEXT("p1"), IntoMetadata()));
		ASSERT_TRUE(Pump([this, Before] { return MetadataAnswers.Num() == Before + 1; }));
		EXPECT_FALSE(MetadataAnswers.Last().Metadata.IsValid());
		EXPECT_EQ(Utf8(MetadataAnswers.Last().Error), Case.Error);
	}
}

TEST_F(FImageServiceKovoTest, ImageTypes)
{
	struct FCase
	{
		const char* Name;
		FLoopbackReply Reply;
		int32 Types;
		const char* Error;
	};
	const FCase Cases[] = {
		{"list", FLoopbackReply::Json(200, R"([{"typeName":"avatar","format":"png","dimensions":[{"size":"small"}]},3,{"typeName":"banner"}])"), 2, ""},
		{"empty", FLoopbackReply::Json(200, "[]"), 0, ""},
		{"object", FLoopbackReply::Json(200, R"({"typeName":"avatar"})"), 0, R"(Invalid response format={"typeName":"avatar"})"},
		{"not json", FLoopbackReply::Text(200, "hm"), 0, "Invalid response format=hm"},
		{"no content", FLoopbackReply::Empty(204), 0, "Invalid response code=204"},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		Backend.QueueReply("GET", "/qo/api/public/imagetypes", Case.Reply);
		const int32 Before = TypeAnswers.Num();
		ASSERT_TRUE(Images->QueryImageTypes(IntoTypes()));
		ASSERT_TRUE(Pump([this, Before] { return TypeAnswers.Num() == Before + 1; }));
		EXPECT_EQ(TypeAnswers.Last().Key.Num(), Case.Types);
		EXPECT_EQ(Utf8(TypeAnswers.Last().Value), Case.Error);
	}
	const TArray<FOnlineImageTypeKovo>& Listed = TypeAnswers[0].Key;
	EXPECT_EQ(Listed[0].Format, FString(TEXT("png")));
	ASSERT_EQ(Listed[0].Dimensions.Num(), 1);
	EXPECT_EQ(Listed[0].Dimensions[0].Size, FString(TEXT("small")));
	EXPECT_EQ(Listed[1].TypeName, FString(TEXT("banner")));
}

TEST_F(FImageServiceKovoTest, AnswerAfterTheServiceIsGoneReachesNobody)
{
	TSharedPtr<FOnlineImageServiceKovo, ESPMode::ThreadSafe> Own = MakeShared<FOnlineImageServiceKovo, ESPMode::ThreadSafe>(Subsystem.Get());
	Own->Init();
	Backend.SetDefaultReply(FLoopbackReply::Json(200, "[]"));
	ASSERT_TRUE(Own->QueryImageTypes(IntoTypes()));
	const TArray<TSharedRef<IHttpRequest>> Queued = FOnlineSubsystemKovoTestAccess::ClientRequests(*Subsystem).FindRef(ClientId);
	ASSERT_EQ(Queued.Num(), 1);
	const TSharedRef<IHttpRequest> Request = Queued[0];
	Own.Reset();
	ASSERT_TRUE(PumpUntilEnded(Request));
	PumpFrames(3);
	EXPECT_EQ(TypeAnswers.Num(), 0);
}
