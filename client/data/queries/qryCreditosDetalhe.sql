select
    n.clie,
    c.nome,
    n.data,
    n.loja,
    n.vend,
    d.nota,
    d.ndoc,
    d.venc,
    d.valor*-1 AS VALOR,
    d.tipo
from
    desdobravd d
    inner join (cadnot n inner join cadcli c on n.clie = c.numero) on d.controle = n.controle and d.desdobravd_ic = n.cadnot_ic
where
    n.data >= '09.01.2022' and d.tipo = 'VL'
    and c.vendedor like :VEND
    and N.clie = :CLIENTE