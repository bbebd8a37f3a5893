#pragma once

#include "platform/image/jpegimage.h"

#include <QByteArray>
#include <QDate>
#include <QImage>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

// Free routines shared by the whole client.

// "major.minor.release.build" embedded in the file, or "1.0.0" when it cannot be read.
QString ObtemVersaoArquivo(const QString &Arquivo);
// Name, version and build of the operating system joined by " - ".
QString ObtemVersaoWindows();

QString PreencheEsquerda(const QString &Texto, QChar Caractere, int Tamanho);

bool ValidaData(const QString &Texto);
bool ValidaNumero(const QString &Texto);
// The conversions behind the two checks, for callers that need the value as well.
std::optional<QDate> ConverteData(const QString &Texto);
std::optional<double> ConverteNumero(const QString &Texto);

QString ExtraiTextoEntre(const QString &Texto, const QString &Inicio, const QString &Fim, bool CaseSensitive);
void ExtraiTabelasSQL(const QString &SQL, QStringList &Lista);

QByteArray CodificaBase64(const QByteArray &Texto);
QByteArray DecodificaBase64(const QByteArray &Texto);

// Screenshot of the primary screen at its own size.
QImage CapturaTela();
std::unique_ptr<JpegImage> ConverteBitmapJpeg(const QImage &Bitmap, int Qualidade);
void ComprimeJpeg(int Qualidade, const QString &Origem, const QString &Destino);
// Fits the picture into a Largura x Altura white box and leaves it as "TEMP_REDIM.JPG"
// (through "thumb.JPG") in the current folder.
void RedimensionaImagem(const QString &Origem, int Largura, int Altura);
