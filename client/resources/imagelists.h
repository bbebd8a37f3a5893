#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>

// Meaning of the indexes of the shared small list (16 x 16).
namespace SmallImage {
enum : int {
    Novo = 0,
    Editar = 1,
    Salvar = 2,
    LupaAzul = 3,
    Confirmado = 4, // green check: success notices, "OK"
    Erro = 5, // red cross: refusals, "Cancel"
    Excluir = 6,
    LupaCinza = 7,
    Atualizar = 8,
    Movimentar = 9,
    Usuario = 10,
    CarregarXML = 11,
    Exportar = 12,
    Imprimir = 13,
    Reportar = 14,
    Sair = 15,
    Informacao = 16,
    Aviso = 17,
    ImprimirNFe = 18,
    Calendario = 19,
    Correios = 20,
    CrmWhatsapp = 21,
    CrmMensagem = 22,
    CrmInstagram = 23,
    CrmLigacao = 24,
    StatusFinalizado = 25,
    StatusFaturado = 26,
    StatusEnviado = 27,
    StatusSeparado = 28,
    StatusPago = 29,
    StatusEfetuado = 30,
    Count = 31
};
} // namespace SmallImage

// Meaning of the indexes of the shared large list (32 x 32).
namespace LargeImage {
enum : int {
    PedidoVenda = 0,
    Correios = 1,
    Crm = 2,
    CarteiraClientes = 3,
    Creditos = 4,
    TrocarUsuario = 5,
    Usuarios = 6,
    Estoque = 7,
    Novo = 8,
    Salvar = 9,
    Cancelar = 10,
    Excluir = 11,
    Pesquisar = 12,
    Limpar = 13,
    Exportar = 14,
    Imprimir = 15,
    Sair = 16,
    Atualizar = 17,
    Confirmado = 18,
    Erro = 19,
    Configuracoes = 20,
    BancoDados = 21,
    Nuvem = 22,
    Senha = 23,
    Download = 24,
    ErroAplicacao = 25,
    Email = 26,
    Informacao = 27,
    Calendario = 28,
    Xml = 29,
    NFe = 30,
    Rastreio = 31,
    StatusEfetuado = 32,
    StatusPago = 33,
    StatusSeparado = 34,
    StatusFaturado = 35,
    StatusEnviado = 36,
    StatusFinalizado = 37,
    Ajuda = 38,
    Relatorio = 39,
    Filtro = 40,
    Editar = 41,
    Count = 42
};
} // namespace LargeImage

// The shared picture lists; built on first use (a QGuiApplication must exist).
const QList<QIcon> &imgSmall();
const QList<QIcon> &imgLarge();

// A single-window picture of the resource: "close_bar" (title-bar close), "close_status",
// "status_sync", "logo" (also the application icon).
QIcon resourcePicture(const QString &name);
// The picture drawn at exactly this size.
QPixmap resourcePixmap(const QString &name, const QSize &size, qreal devicePixelRatio = 1.0);

// The path of a resource of the program (":/DEV_TRADUCAO"), registered before it is returned.
QString resourcePath(const QString &name);

// The bytes of the resource "DEV_TRADUCAO": the default "TradDev.ini".
QByteArray resourceDevTraducao();
