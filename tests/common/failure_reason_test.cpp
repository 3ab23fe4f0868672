// Portuguese reasons read from the texts libcurl, yt-dlp and the system give.
#include "common/failure_reason.h"
#include "common/item_failure.h"

#include <gtest/gtest.h>

namespace plumora {

namespace {

TEST(FailureReason, CommonTextsOfEachSourceGetTheirReason) {
  struct Case {
    char const* technical;
    char const* reason;
  } const cases[] = {
      {"403 Client Error: Forbidden for url: https://cdn.example/a.jpg", "O site recusou o acesso à mídia (HTTP 403)."},
      {"ERROR: [generic] Unable to download webpage: HTTP Error 401: Unauthorized",
       "O site recusou o acesso à mídia (HTTP 401)."},
      {"ERROR: unable to download video data: HTTP Error 410: Gone",
       "A mídia não foi encontrada no site; pode ter sido removida (HTTP 410)."},
      {"429 Client Error: Too Many Requests for url: https://x/",
       "O site recebeu pedidos demais; tente de novo em alguns minutos (HTTP 429)."},
      {"HTTP Error 502: Bad Gateway", "O site está com problemas; tente de novo mais tarde (HTTP 502)."},
      {"Operation timed out after 30001 milliseconds with 5120 out of 90000 bytes received",
       "O site demorou demais para responder."},
      {"ERROR: The read operation timed out", "O site demorou demais para responder."},
      {"Recv failure: Connection reset by peer", "A transferência foi interrompida antes do fim."},
      {"transfer closed with 990 bytes remaining to read", "A transferência foi interrompida antes do fim."},
      {"ERROR: ('Connection broken: IncompleteRead(10 bytes read, 990 more expected)')",
       "A transferência foi interrompida antes do fim."},
      {"[Errno 28] No space left on device: '/media/cheio/a.jpg'", "Não há espaço livre no disco de destino."},
      {"[Errno 13] Permission denied: '/root/a.jpg'", "Sem permissão para gravar na pasta de destino."},
      {"[Errno 30] Read-only file system: '/mnt/a.jpg'", "Sem permissão para gravar na pasta de destino."},
  };
  for (auto const& c : cases) EXPECT_EQ(failure_reason(c.technical), c.reason) << c.technical;
}

// No connection at all: one reason, whichever client told it.
TEST(FailureReason, AConnectionNeverMadeSaysSo) {
  for (char const* technical : {
           "Could not resolve host: cdn.example",
           "ERROR: Unable to download webpage: <urlopen error [Errno -3] Temporary failure in name resolution>",
           "<urlopen error [Errno -2] Name or service not known>",
           "Resolving timed out after 5000 milliseconds",
           "Failed to connect to 127.0.0.1 port 1 after 0 ms: Couldn't connect to server",
           "<urlopen error [Errno 111] Connection refused>",
           "ERROR: [Errno 101] Network is unreachable",
           "[Errno 113] No route to host",
           "Failed to connect to x port 80 after 130000 ms: Connection timed out",
           "Connection timed out after 10001 milliseconds",
           "<urlopen error timed out>",
           "Operation timed out after 30001 milliseconds with 0 bytes received",
           "Operation timed out after 30001 milliseconds with 0 out of 0 bytes received",
       }) {
    EXPECT_TRUE(is_offline_failure(technical)) << technical;
    EXPECT_EQ(failure_reason(technical), std::string(MSG_OFFLINE)) << technical;
    EXPECT_EQ(with_offline_reason("Não consegui analisar este link.", technical),
              "Sem conexão com a internet ou o site não respondeu. Não consegui analisar este link.")
        << technical;
  }
  // A site reached that then failed keeps the operation's own message.
  for (char const* technical : {"HTTP Error 404: Not Found", "ERROR: The read operation timed out",
                                "Operation timed out after 30001 milliseconds with 5120 out of 90000 bytes received",
                                "transfer closed with 990 bytes remaining to read", "Unsupported URL: https://x/"}) {
    EXPECT_FALSE(is_offline_failure(technical)) << technical;
    EXPECT_EQ(with_offline_reason("Não consegui analisar este link.", technical), "Não consegui analisar este link.")
        << technical;
  }
}

TEST(FailureReason, OtherTextsHaveNoReasonAndStayTheError) {
  for (char const* text : {"Unsupported URL: https://example.org/", "400 Client Error: Bad Request for url: x",
                           "Nenhuma URL de mídia pôde ser baixada", "[Errno 20] Not a directory: '/x'"}) {
    EXPECT_EQ(failure_reason(text), std::nullopt) << text;
    EXPECT_EQ(to_json(ItemFailure::of_text(text), {{"key", "k"}}),
              (Json{{"key", "k"}, {"error", text}, {"code", "failed"}}));
  }
  EXPECT_EQ(to_json(ItemFailure::of_text("HTTP Error 404: Not Found")),
            (Json{{"error", "A mídia não foi encontrada no site; pode ter sido removida (HTTP 404)."},
                  {"technical", "HTTP Error 404: Not Found"},
                  {"code", "failed"}}));
}

}  // namespace

}  // namespace plumora
